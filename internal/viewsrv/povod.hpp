// Who may talk to a server: the Host names it answers to, the Origins whose pages may
// change state, and the CORS headers of the endpoints read by other pages.
//
// PravidlaPovodu belongs to one server. Its state (the extra allowed names, the cache of
// the machine's own addresses and its host name) is guarded by one mutex, mu_; every
// method may be called from any thread. The address source is called with mu_ held, so
// it must not call back into the rules.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"

namespace viewsrv {

// A Host or name text normalised: trimmed, port and square brackets removed, lower case.
std::string hostnameZ(std::string_view text);

// Where the own-address cache gets the machine's addresses, host name and the time.
struct ZdrojAdries {
  std::function<std::vector<std::string>()> adresy;
  std::function<zaklad::Vysledok<std::string>()> meno_stroja;
  std::function<std::chrono::steady_clock::time_point()> teraz;
};
// The system's addresses, host name and steady clock.
ZdrojAdries SystemovyZdrojAdries();

class PravidlaPovodu {
 public:
  explicit PravidlaPovodu(ZdrojAdries zdroj = SystemovyZdrojAdries()) : zdroj_(std::move(zdroj)) {}
  PravidlaPovodu(const PravidlaPovodu&) = delete;
  PravidlaPovodu& operator=(const PravidlaPovodu&) = delete;

  // Adds host names (normalised with hostnameZ) that the server answers to besides its own.
  void PovolHosty(const std::vector<std::string>& hosty);

  // Is a Host header value one this server answers to: empty, loopback names and
  // addresses, the extra allowed names, the machine's own addresses and its host name.
  bool HostDovoleny(std::string_view host) const;

  // Is an Origin value one of this server's own pages (no Origin at all is allowed).
  bool OriginDovoleny(std::string_view origin) const;

  // Empty when a state-changing request may proceed, else the refusal message.
  std::string PovodZapisuDovoleny(const http::Request& r) const;
  // The request comes from a page of this program: PovodZapisuDovoleny lets it pass.
  bool ZoStrankyProgramu(const http::Request& r) const { return PovodZapisuDovoleny(r).empty(); }

  // Origin in Vary (added only when no Vary field names it yet), and
  // Access-Control-Allow-Origin for an allowed Origin.
  void CORS(http::ResponseWriter& w, const http::Request& r) const;
  // CORS, the allowed methods and headers for an allowed Origin, then 204.
  void Preflight(http::ResponseWriter& w, const http::Request& r) const;

 private:
  // The cache refreshed when it is older than a minute; the caller holds mu_.
  void obnovAdresy() const;
  bool vlastnaAdresa(const std::string& ip) const;
  bool vlastneMeno(const std::string& meno) const;

  const ZdrojAdries zdroj_;
  mutable std::mutex mu_;
  std::set<std::string> extra_;                             // under mu_
  mutable std::set<std::string> adresy_;                    // under mu_
  mutable bool naplnene_ = false;                           // under mu_
  mutable std::chrono::steady_clock::time_point naplneneKedy_;  // under mu_
  mutable std::string menoStroja_;                          // under mu_
};

}  // namespace viewsrv
