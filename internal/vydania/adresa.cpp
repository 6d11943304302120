#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/url/url.hpp"

namespace vydania {

zaklad::Error overAdresu(std::string_view adresa) {
  if (!adresa.starts_with("http://")) return {};
  auto u = url::ParseURL(adresa);
  if (!u) return u.error();
  // The host name without port and brackets, so http://[::1]/ is this machine as well.
  const std::string& host = u->hostname;
  if (host == "::1" || host == "127.0.0.1" || host == "localhost") return {};
  return zaklad::Errorf("zdroj vydaní %s nie je https:// — nešifrovanému zdroju program neverí", adresa);
}

zaklad::Vysledok<Otvoreny> otvor(const zaklad::Kontext& ctx, const std::string& adresa) {
  if (!jeAdresa(adresa)) return otvorSubor(ctx, adresa);
  if (zaklad::Error e = overAdresu(adresa)) return zaklad::Zle(std::move(e));
  return otvorHttp(ctx, adresa);
}

zaklad::Vysledok<std::string> precitaj(const zaklad::Kontext& ctx, const std::string& adresa, size_t limit) {
  auto o = otvor(ctx, adresa);
  if (!o) return zaklad::Zle(o.error());
  std::string out;
  while (out.size() < limit) {
    size_t mam = out.size();
    out.resize(std::min(limit, mam + 65536));
    auto n = o->prud->Citaj(std::span<char>(out.data() + mam, out.size() - mam));
    if (!n) return zaklad::Zle(n.error());
    out.resize(mam + *n);
    if (*n == 0) break;
  }
  return out;
}

}  // namespace vydania
