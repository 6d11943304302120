#include "internal/viewsrv/server.hpp"

namespace viewsrv {
namespace {

bool JeUrlBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// A content-hashed asset: "-" and eight URL-safe base64 characters before .js, .css or
// .wasm (lower case) at the end of the name.
bool jeHashovanyAsset(std::string_view p) {
  for (std::string_view ext : {".js", ".css", ".wasm"}) {
    if (!p.ends_with(ext)) continue;
    std::string_view pred = p.substr(0, p.size() - ext.size());
    if (pred.size() < 9 || pred[pred.size() - 9] != '-') return false;
    for (char c : pred.substr(pred.size() - 8)) {
      if (!JeUrlBase64(c)) return false;
    }
    return true;
  }
  return false;
}

void Server::servirujViewer(http::ResponseWriter& w, const http::Request& r,
                            const std::string& path) {
  std::shared_ptr<const ViewerSubory> subory;
  {
    std::shared_lock lock(mu_);
    subory = viewerFiles_;
  }
  if (!subory) {
    if (vitanie_ && path == "index.html") {
      servirujStrankuVitania(w);
      return;
    }
    http::NotFound(w);
    return;
  }
  auto it = subory->find(path);
  if (it == subory->end()) {
    http::NotFound(w);
    return;
  }
  w.header().Set("Content-Type", mimeTyp(path));
  w.header().Set("Cache-Control", jeHashovanyAsset(path) ? "public, max-age=31536000, immutable" : "no-cache");
  http::ServeContent(w, r, path, http::Obsah{.size = static_cast<int64_t>(it->second.size()),
                                                             .data = it->second});
}

}  // namespace viewsrv
