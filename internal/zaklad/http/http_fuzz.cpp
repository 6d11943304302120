// Fuzzes what the HTTP layer parses from the outside: the request line, header and body
// framing, then the target's URL and path, the Range and media-type headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/zaklad/http/http.hpp"
#include "internal/zaklad/http/parser.hpp"
#include "internal/zaklad/http/range.hpp"
#include "internal/zaklad/http/url.hpp"

using namespace zaklad::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  Request r;
  detail::Parser p;
  p.Zacni(8192, r);
  auto h = p.CitajHlavicku(in.data(), in.size());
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
