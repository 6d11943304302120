// Fuzzes what the HTTP layer parses from the outside: the request line, header and body
// framing, then the target's URL and path, the Range and media-type headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/http/parser.hpp"
#include "internal/http/range.hpp"
#include "internal/url/media_type.hpp"
#include "internal/url/url.hpp"

using namespace http;
using namespace url;

namespace {

constexpr size_t kLimit = (1 << 20) + 4096;  // the server's header limit

// The header as a server reads it from a socket: offered in pieces of the given size,
// dropping what the parser took each time. The consumed count covers the whole header.
detail::Parser::VysledokHlavicky PoKusoch(std::string_view in, size_t kus, Request& r, detail::Parser& p) {
  p.Zacni(kLimit, r);
  detail::Parser::VysledokHlavicky spolu;
  std::string vstup;
  size_t odoslane = 0;
  while (true) {
    size_t n = std::min(kus, in.size() - odoslane);
    vstup.append(in.substr(odoslane, n));
    odoslane += n;
    auto v = p.CitajHlavicku(vstup.data(), vstup.size());
    if (v.spotrebovane > vstup.size()) __builtin_trap();
    vstup.erase(0, v.spotrebovane);
    spolu.spotrebovane += v.spotrebovane;
    spolu.stav = v.stav;
    spolu.odmietnutie = v.odmietnutie;
    if (v.stav != detail::Parser::Hlavicka::Malo || odoslane == in.size()) return spolu;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  Request r;
  detail::Parser p;
  p.Zacni(kLimit, r);
  auto h = p.CitajHlavicku(in.data(), in.size());

  // Arriving in pieces must not change what is read. (A fault may be seen only once the
  // header's end has come, so one reading may still wait where the other refused.)
  if (!in.empty()) {
    using enum detail::Parser::Hlavicka;
    Request r2;
    detail::Parser p2;
    auto h2 = PoKusoch(in, 1 + static_cast<unsigned char>(in[0]) % 64, r2, p2);
    if ((h.stav == Hotova) != (h2.stav == Hotova)) __builtin_trap();
    if (h.stav == Zla && h2.stav == Zla && h.odmietnutie.status != h2.odmietnutie.status) __builtin_trap();
    if (h.stav == Hotova && (h2.spotrebovane != h.spotrebovane || r2.method != r.method ||
                             r2.target != r.target || r2.header.Entries() != r.header.Entries())) {
      __builtin_trap();
    }
  }

  if (h.stav == detail::Parser::Hlavicka::Hotova && h.spotrebovane <= in.size()) {
    if (!detail::DoplnPoziadavku(r, p)) {
      std::string_view zvysok = in.substr(h.spotrebovane);
      char out[512];
      for (int kolo = 0; kolo < 64 && p.MaTelo(); ++kolo) {
        auto t = p.CitajTelo(zvysok.data(), zvysok.size(), out, sizeof out);
        if (t.chyba || t.koniec || t.spotrebovane > zvysok.size()) break;
        if (t.spotrebovane == 0 && t.vyrobene == 0) break;
        zvysok.remove_prefix(t.spotrebovane);
      }
    }
    (void)detail::ParseRange(r.header.Get("Range"), 1000);
    (void)ParseMediaType(r.header.Get("Content-Type"));
    std::string cista = PathClean("/" + r.path);
    if (cista.empty() || cista[0] != '/') __builtin_trap();
    if (cista.find("/../") != std::string::npos || cista.ends_with("/..")) __builtin_trap();
  }

  // The same bytes as each of the smaller inputs.
  (void)ParseURL(in);
  (void)ParseRequestURI(in);
  (void)ParseMediaType(in);
  (void)SplitHostPort(in);
  (void)PathUnescape(in);
  (void)ParseQuery(in);
  if (auto rozsahy = detail::ParseRange(in, 1 << 20)) {
    for (const auto& x : *rozsahy) (void)x.ContentRange(1 << 20);
  }
  std::string c = PathClean(in);
  if (PathClean(c) != c) __builtin_trap();
  return 0;
}
