// The info document ("info", "info.json"): the info file beside the program, the
// product's keys where the file has none, and the program's own facts laid over it.
//
// Set during start, before serving; only read afterwards, from any number of threads.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/json.hpp"

namespace viewsrv {

}  // namespace viewsrv
namespace pluginy {
class Host;
}  // namespace pluginy
namespace sluzby {
class Proxy;
}  // namespace sluzby
namespace cadmost {
class Sluzba;
}  // namespace cadmost
namespace viewsrv {

class PravidlaPovodu;
class SuhlasAOdkazy;

class InfoDokument {
 public:
  InfoDokument(const PravidlaPovodu& povod, const SuhlasAOdkazy& produkt) : povod_(povod), produkt_(produkt) {}
  InfoDokument(const InfoDokument&) = delete;
  InfoDokument& operator=(const InfoDokument&) = delete;

  // The info file's text; one that is not JSON is left out.
  void Nacitaj(std::string_view obsah);
  void NastavVerziuExe(std::string verzia) { verziaExe_ = std::move(verzia); }
  void NastavPortNestaly(bool nestaly) { portNestaly_ = nestaly; }
  void NastavPluginy(const pluginy::Host* host, const sluzby::Proxy* proxy) {
    pluginy_ = host;
    sluzby_ = proxy;
  }
  void NastavPluginy(const pluginy::Host* host) { pluginy_ = host; }
  void NastavCad(const cadmost::Sluzba* cad) { cad_ = cad; }

  void Servuj(http::ResponseWriter& w, const http::Request& r) const;

 private:
  void pridajSluzby(std::map<std::string, zaklad::json::Value>& obj) const;

  const PravidlaPovodu& povod_;
  const SuhlasAOdkazy& produkt_;
  std::string infoJSON_;
  std::string verziaExe_;
  bool portNestaly_ = false;
  const pluginy::Host* pluginy_ = nullptr;
  const sluzby::Proxy* sluzby_ = nullptr;
  const cadmost::Sluzba* cad_ = nullptr;
};

}  // namespace viewsrv
