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

// The one table of file extensions and media types. Each user takes only the rows marked
// for it: what a user answers is part of its contract (the HTTP layer answers as Go's
// mime package, the viewer application's files keep the types pages already rely on, the
// container writer records the types stored containers and their readers carry), so a
// row added for one user changes no other.
enum class PouzivatelTypov : unsigned {
  Http = 1u << 0,
  Viewer = 1u << 1,
  Kontajner = 1u << 2,
};

// The media type of an extension (with its dot, any ASCII case) as the user has it; ""
// when that user has none for it.
std::string_view TypPripony(std::string_view pripona, PouzivatelTypov pre);

// The media type of a path by the extension of its last element ("/" and "\" both end an
// element), else "application/octet-stream".
std::string_view TypSuboru(std::string_view cesta, PouzivatelTypov pre);

// mime.TypeByExtension with Go's built-in table (".html" -> "text/html; charset=utf-8");
// "" for an unknown extension. The extension includes the dot.
inline std::string_view TypeByExtension(std::string_view ext) { return TypPripony(ext, PouzivatelTypov::Http); }

}  // namespace url
