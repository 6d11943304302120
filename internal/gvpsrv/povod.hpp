// Who may talk to this server: the Host names it answers to, the Origins whose pages may
// change state, and the CORS headers of the endpoints read by other pages.
//
// The origin state (extra allowed names, the cache of the machine's own addresses and its
// host name) is process-wide and guarded by one mutex; every function here may be called
// from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"

namespace gvpsrv {

// Adds host names (normalised with hostnameZ) that the server answers to besides its own.
void PovolHosty(const std::vector<std::string>& hosty);

// A Host or name text normalised: trimmed, port and square brackets removed, lower case.
std::string hostnameZ(std::string_view text);

// Is a Host header value one this server answers to: empty, loopback names and addresses,
// the extra allowed names, the machine's own addresses and its host name.
bool HostDovoleny(std::string_view host);

// Is an Origin value one of this server's own pages (no Origin at all is allowed).
bool OriginDovoleny(std::string_view origin);

// Empty when a state-changing request may proceed, else the refusal message.
std::string PovodZapisuDovoleny(const http::Request& r);

// Origin in Vary (added only when no Vary field names it yet), and Access-Control-Allow-Origin
// for an allowed Origin.
void CORS(http::ResponseWriter& w, const http::Request& r);
// CORS, the allowed methods and headers for an allowed Origin, then 204.
void Preflight(http::ResponseWriter& w, const http::Request& r);

// Where the own-address cache gets the machine's addresses, host name and the time.
// The default asks the system; tests replace it. Resets the cache.
struct ZdrojAdries {
  std::function<std::vector<std::string>()> adresy;
  std::function<zaklad::Vysledok<std::string>()> meno_stroja;
  std::function<std::chrono::steady_clock::time_point()> teraz;
};
void NastavZdrojAdries(ZdrojAdries zdroj);
ZdrojAdries SystemovyZdrojAdries();

}  // namespace gvpsrv
