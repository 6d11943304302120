// The product settings: what the viewer page needs to know about the product that no job
// carries (its service URLs, the settings file that keeps the user's telemetry choice, the
// host names of its web site and the opener of the system browser), and the rules of the
// consent and external-link routes that use them.
//
// A Produkt is handed to the server once at start (Server::NastavProdukt) and only read
// while serving; SuhlasAOdkazy, the handler of the consent and link routes, owns it. The
// free functions here keep no state; all may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"

namespace viewsrv {

// Opens a URL in the system browser and returns at once; the error is only that of
// starting the browser.
using OtvorUrl = std::function<zaklad::Error(const std::string& url)>;

struct Produkt {
  // The settings file; empty when there is none, and then consent is not remembered.
  std::string Nastavenia;
  // Keys merged into the info document ("telemetria", "koord", "web_produktu"); an empty
  // value is left out, and a key of the info file wins.
  std::map<std::string, std::string> Info;
  // Empty: the program opens no links.
  OtvorUrl Otvor;
  // Host names of the product's web presence; their subdomains are allowed as well.
  std::vector<std::string> Hostitelia;
};

// May url be opened for a request whose Host header is host: an http or https link to
// exactly that host and port (a page of this program), or an https link to one of the
// product's host names or a subdomain of one. Never a URL with user information.
bool povolenyWeb(std::string_view url, std::string_view host, const std::vector<std::string>& hostitelia);

// The request's Content-Type is application/json (parameters such as charset allowed); a
// missing or malformed header is not.
bool jsonTelo(const http::Request& r);

class PravidlaPovodu;

// The consent route ("nastavenia/telemetria") and the external-link route ("externe").
// Without a product (or without its settings file or opener) they answer 404.
class SuhlasAOdkazy {
 public:
  explicit SuhlasAOdkazy(const PravidlaPovodu& povod) : povod_(povod) {}
  SuhlasAOdkazy(const SuhlasAOdkazy&) = delete;
  SuhlasAOdkazy& operator=(const SuhlasAOdkazy&) = delete;

  // Start-time, before serving.
  void Nastav(Produkt produkt) { prod_ = std::move(produkt); }
  // The product; nullptr before Nastav.
  const Produkt* produkt() const { return prod_ ? &*prod_ : nullptr; }

  void ServujSuhlas(http::ResponseWriter& w, http::Request& r) const;
  void OtvorExterne(http::ResponseWriter& w, http::Request& r) const;

 private:
  const PravidlaPovodu& povod_;
  std::optional<Produkt> prod_;
};

}  // namespace viewsrv
