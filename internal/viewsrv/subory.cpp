#include "internal/viewsrv/server.hpp"
#include "internal/zaklad/subor.hpp"

namespace viewsrv {

// A job container or a sidecar, straight from its folder: only a bare file name is
// served, with ranges, conditions and its modification time.
void Server::servirujGvc(zaklad::http::ResponseWriter& w, const zaklad::http::Request& r, const std::string& dir,
                         std::string_view path) {
  if (path.find('/') != std::string_view::npos) {
    zaklad::http::NotFound(w);
    return;
  }
  auto subor = zaklad::Subor::Otvor(dir + "/" + std::string(path));
  if (!subor) {
    zaklad::http::NotFound(w);
    return;
  }
  w.header().Set("Content-Type", "application/octet-stream");
  w.header().Set("Cache-Control", "no-cache");
  zaklad::http::ServeContent(
      w, r, path, zaklad::http::Obsah{.size = subor->Velkost(), .modtime = subor->CasZmeny(), .fd = subor->fd()});
}

}  // namespace viewsrv
