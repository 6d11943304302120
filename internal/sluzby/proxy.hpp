// The service proxy: the paths that enabled service plugins own ("cesty" of their
// manifest, such as "/wms") become part of the program's own web server. A request for
// such a path is forwarded to the service's loopback port and its answer streamed back,
// so the viewer reaches every service on its own origin.
//
//   auto proxy = sluzby::Proxy::Nova(*host, povod);
//   if (proxy->Plugin("/" + p)) proxy->ServeHTTP(w, r);   // any method; a blocking route
//
// The proxy keeps no state about the plugins: every call looks them up afresh through the
// host's locked accessors, so a service that stops between the look-up and the forwarding
// is answered with a 502. It keeps only the connections to the services for reuse. All
// methods may be called from any number of threads; the host must outlive the proxy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/http/reverse_proxy.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/pluginy/protokol/protokol.hpp"
#include "internal/zaklad/json.hpp"

namespace sluzby {

// One enabled service as the viewer's info document lists it.
struct InfoSluzba {
  std::string id;
  std::string nazov;  // the plugin's name, or its id when that is empty
  std::string stav;   // liveness: "bezi" or "nedostupny"
  std::vector<std::string> cesty;
  std::vector<protokol::Vrstva> vrstvy;  // left out of the JSON when empty
};
void Zapis(zaklad::json::Writer& w, const InfoSluzba& s);

// The display name of the proxy in its guard's refusals.
inline constexpr std::string_view kMeno = "služba pluginu";

class Proxy {
 public:
  // povod: the view server's origin rules, which the guard applies with the loopback check.
  static std::unique_ptr<Proxy> Nova(pluginy::Host& host, pluginy::PovodZapisu povod,
                                     http::MoznostiProxy moznosti = {});
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // The enabled service that owns the path (equal to one of its paths, or below one of
  // them after a "/"), or null. Services are taken in ascending order of id, so the
  // smaller id wins where two claim overlapping paths. Whether it runs does not matter.
  pluginy::Plugin* Plugin(std::string_view cesta) const;

  // The enabled services without a description error, in the host's order.
  std::vector<InfoSluzba> Info() const;

  // Guard, look-up with the request's path, then forwarding or the refusal.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);

 private:
  Proxy(pluginy::Host& host, pluginy::PovodZapisu povod, http::MoznostiProxy moznosti);

  pluginy::Host& h_;
  std::shared_ptr<zaklad::Logger> log_;
  pluginy::PovodZapisu povod_;
  http::ReverseProxy preposielac_;
};

}  // namespace sluzby
