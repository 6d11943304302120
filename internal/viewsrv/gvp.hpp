// The project sidecar API under /gvp/ and the sidecar files served beside the jobs. The
// HTTP side only: the origin, content-type and read-only checks, the body limits and
// decoding, and the mapping of the service's errors to statuses; the work itself is done
// by the sidecar service it owns.
//
// The folder and the write permission are set during start, before serving; afterwards
// every method may be called from any number of threads (the service guards its files).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {
class Sluzba;
}

namespace viewsrv {

class PravidlaPovodu;
class Zakazky;

class GvpApi {
 public:
  // The sidecars of the data folder of zakazky.
  GvpApi(const Zakazky& zakazky, const PravidlaPovodu& povod);
  GvpApi(const GvpApi&) = delete;
  GvpApi& operator=(const GvpApi&) = delete;

  // Start-time: the sidecars of another, existing folder (the write permission stays).
  zaklad::Error NastavAdresar(std::string_view dir);
  const std::string& Adresar() const { return adresar_; }
  void PovolZapis(bool povol);
  bool ZapisPovoleny() const;
  // The sidecar of the first job as announced to the plugin host; empty when none is clear.
  std::string ZdrojPrvej() const;
  // Start-time: called after a new sidecar was created (the plugin host is told again).
  void PriVytvoreni(std::function<void()> f) { priVytvoreni_ = std::move(f); }

  // "gvp" and "gvp/…" with path the part after "gvp/".
  void Servuj(http::ResponseWriter& w, http::Request& r, std::string_view path);
  // A sidecar by its bare name, as a job container file is served.
  void ServujSubor(http::ResponseWriter& w, const http::Request& r, std::string_view path) const;

 private:
  void vytvor(http::ResponseWriter& w, http::Request& r);
  void config(http::ResponseWriter& w, http::Request& r);
  void zapis(http::ResponseWriter& w, http::Request& r);

  const Zakazky& zakazky_;
  const PravidlaPovodu& povod_;
  std::string adresar_;
  std::shared_ptr<gvpsrv::Sluzba> sluzba_;
  std::function<void()> priVytvoreni_;
};

}  // namespace viewsrv
