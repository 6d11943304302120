#include "internal/viewsrv/viewer.hpp"

#include <mutex>

#include "internal/url/media_type.hpp"
#include "internal/viewsrv/zakazky.hpp"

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

bool Viewer::MaAplikaciu() const {
  std::shared_lock lock(mu_);
  return subory_ != nullptr;
}

std::string Viewer::Aplikacia() const {
  std::shared_lock lock(mu_);
  return aplikacia_;
}

std::string Viewer::Titulok(const Zakazky& zakazky) const {
  std::string titulok;
  {
    std::shared_lock lock(mu_);
    titulok = produkt_.empty() ? "Grevanor3D" : produkt_;
    if (!verzia_.empty()) titulok += " " + verzia_;
  }
  const auto& projekty = zakazky.Projekty();
  if (!projekty.empty() && !projekty.front().Casti.empty()) {
    std::string_view prva = projekty.front().Casti.front();
    if (prva.ends_with(".gvc")) prva.remove_suffix(4);
    titulok += " — ";
    titulok += prva;
  }
  return titulok;
}

bool Viewer::Servuj(http::ResponseWriter& w, const http::Request& r, const std::string& path) const {
  std::shared_ptr<const Subory> subory;
  {
    std::shared_lock lock(mu_);
    subory = subory_;
  }
  if (!subory) return false;
  auto velky = subory->velke.find(path);
  auto maly = subory->male.find(path);
  if (velky == subory->velke.end() && maly == subory->male.end()) {
    http::NotFound(w);
    return true;
  }
  w.header().Set("Content-Type", url::TypSuboru(path, url::PouzivatelTypov::Viewer));
  w.header().Set("Cache-Control", jeHashovanyAsset(path) ? "public, max-age=31536000, immutable" : "no-cache");
  if (velky != subory->velke.end()) {
    // A reply still being sent keeps its own handle on the memory file.
    http::ServeContent(w, r, path,
                       http::Obsah{.size = velky->second.n, .subor = &*subory->pamat, .od = velky->second.od});
    return true;
  }
  // The files stay alive with the reply, so a queued one is sent from them, not from a copy.
  http::ServeContent(w, r, path,
                     http::Obsah{.size = static_cast<int64_t>(maly->second.size()), .data = maly->second, .drzitel = subory});
  return true;
}

}  // namespace viewsrv
