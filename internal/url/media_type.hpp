// Media types, read the way Go's mime package reads them (the same results and the same
// error texts), and its table of file extensions. Plain functions; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace url {

// mime.ParseMediaType: "Text/HTML; Charset=\"utf-8\"" -> {"text/html", {"charset": "utf-8"}}.
// Parameter names are lower-cased; RFC 2231 continuations are joined. Errors are Go's:
// "mime: no media type", "mime: expected slash after first token",
// "mime: expected token after slash", "mime: unexpected content after media subtype",
// ErrInvalidMediaParameter, "mime: duplicate parameter name".
struct MediaType {
  std::string typ;
  std::map<std::string, std::string> parametre;
};
extern const zaklad::Error ErrInvalidMediaParameter;  // "mime: invalid media parameter"
zaklad::Vysledok<MediaType> ParseMediaType(std::string_view v);

// mime.TypeByExtension with Go's built-in table (".html" -> "text/html; charset=utf-8");
// "" for an unknown extension. The extension includes the dot.
std::string_view TypeByExtension(std::string_view ext);

}  // namespace url
