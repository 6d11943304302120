#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {

bool holeMenoSuboru(std::string_view path) {
  return !path.empty() && path != "." && path != ".." && path.find('/') == std::string_view::npos &&
         zaklad::JePlatnaCesta(path);
}

// A job container straight from its folder: only a bare file name is served, with
// ranges, conditions and its modification time. A name the system cannot take (a NUL in
// it) is missing like any other: it is never handed to the system, which would cut it
// short and open some other file of the folder.
void Zakazky::ServujSubor(http::ResponseWriter& w, const http::Request& r, std::string_view path) const {
  if (!holeMenoSuboru(path)) {
    http::NotFound(w);
    return;
  }
  auto subor = zaklad::Subor::Otvor(dataDir_ + "/" + std::string(path));
  if (!subor) {
    http::NotFound(w);
    return;
  }
  w.header().Set("Content-Type", "application/octet-stream");
  w.header().Set("Cache-Control", "no-cache");
  http::ServeContent(
      w, r, path, http::Obsah{.size = subor->Velkost(), .modtime = subor->CasZmeny(), .subor = &*subor});
}

}  // namespace viewsrv
