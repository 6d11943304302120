// Where a window that the page asks for opens.
#include <string>

#include "cmd/grevanor3d/okno.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/text.hpp"

namespace grevanor3d {

namespace {

bool rovnakyPovod(const url::URL& u, std::string_view stranka) {
  auto s = url::ParseURL(stranka);
  if (!s || s->scheme.empty()) return false;
  return zaklad::MaleAscii(u.scheme) == zaklad::MaleAscii(s->scheme) &&
         zaklad::MaleAscii(u.host) == zaklad::MaleAscii(s->host);
}

}  // namespace

NoveOkno rozhodniNoveOkno(std::string_view ziadane, std::string_view stranka) {
  // A script's window.open() without an address, and pages it writes itself.
  if (ziadane.empty() || ziadane.starts_with("about:blank")) return NoveOkno::Vlastne;
  auto u = url::ParseURL(ziadane);
  if (!u) return NoveOkno::Odmietni;
  const std::string schema = zaklad::MaleAscii(u->scheme);
  if (schema == "blob") {
    // A blob belongs to the origin written inside it: only the page's own may open here.
    auto vnutorna = url::ParseURL(ziadane.substr(5));
    if (!vnutorna) return NoveOkno::Odmietni;
    return rovnakyPovod(*vnutorna, stranka) ? NoveOkno::Vlastne : NoveOkno::Odmietni;
  }
  if (rovnakyPovod(*u, stranka)) return NoveOkno::Vlastne;
  if (schema == "http" || schema == "https") return NoveOkno::Prehliadac;
  return NoveOkno::Odmietni;
}

}  // namespace grevanor3d
