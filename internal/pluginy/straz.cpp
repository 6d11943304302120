/*
 * Refuses a request with a 403 unless its remote address is loopback and the povod callback, when
 * set, returns an empty reason. The address is checked first, so povod runs for local callers
 * only.
 */
#include "internal/pluginy/straz.hpp"

#include "internal/http/json.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/ip.hpp"

namespace pluginy {

bool ZLoopbacku(std::string_view adresa) {
  std::string host(adresa);
  // If the split fails, the whole string is taken as the host; text that then does not parse as an
  // IP is refused.
  if (auto hp = url::SplitHostPort(adresa)) host = hp->host;
  std::string_view h = host;
  while (h.starts_with('[')) h.remove_prefix(1);
  while (h.ends_with(']')) h.remove_suffix(1);
  auto ip = zaklad::ParseIP(h);
  return ip && ip->JeLoopback();
}

bool Straz(http::ResponseWriter& w, const http::Request& r, std::string_view meno, const PovodZapisu& povod) {
  if (!ZLoopbacku(r.remote_addr)) {
    http::JsonChyba(w, 403, std::string(meno) + " odpovedá len na tomto počítači (loopback)");
    return false;
  }
  if (povod) {
    if (std::string dovod = povod(r); !dovod.empty()) {
      http::JsonChyba(w, 403, std::string(meno) + ": " + dovod);
      return false;
    }
  }
  return true;
}

}  // namespace pluginy
