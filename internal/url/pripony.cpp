/*
 * Answers which media type belongs to a file extension or path, separately for each user of the
 * table. A row carries a bit mask of the users it applies to, and TypPripony returns the first row
 * that has the user's bit and matches the extension. TypSuboru reduces a path to its last
 * extension, asks TypPripony and supplies the fallback type. The results view string literals, so
 * they stay valid for the whole run.
 */
#include <cctype>

#include "internal/url/media_type.hpp"

namespace url {
namespace {

constexpr unsigned H = static_cast<unsigned>(PouzivatelTypov::Http);
constexpr unsigned V = static_cast<unsigned>(PouzivatelTypov::Viewer);
constexpr unsigned K = static_cast<unsigned>(PouzivatelTypov::Kontajner);

struct Riadok {
  std::string_view pripona;
  std::string_view typ;
  // An OR of H, V and K.
  unsigned pre;
};

// An extension stands twice only where its users disagree (".json": the viewer's files
// carry the charset, Go's table and the stored containers do not).
constexpr Riadok kTypy[] = {
    {".avif", "image/avif", H},
    {".css", "text/css; charset=utf-8", H | V | K},
    {".csv", "text/csv; charset=utf-8", K},
    {".geojson", "application/geo+json", K},
    {".gif", "image/gif", H},
    {".glb", "model/gltf-binary", K},
    {".gltf", "model/gltf+json", K},
    {".gpkg", "application/geopackage+sqlite3", K},
    {".htm", "text/html; charset=utf-8", H | K},
    {".html", "text/html; charset=utf-8", H | V | K},
    {".ico", "image/x-icon", V},
    {".jpeg", "image/jpeg", H | V | K},
    {".jpg", "image/jpeg", H | V | K},
    {".js", "text/javascript; charset=utf-8", H | V | K},
    {".json", "application/json", H | K},
    {".json", "application/json; charset=utf-8", V},
    {".laz", "application/vnd.laszip", K},
    {".mjs", "text/javascript; charset=utf-8", H | V | K},
    {".pdf", "application/pdf", H | K},
    {".png", "image/png", H | V | K},
    {".svg", "image/svg+xml", H | V | K},
    {".txt", "text/plain; charset=utf-8", K},
    {".wasm", "application/wasm", H | V | K},
    {".webp", "image/webp", H | V | K},
    {".woff2", "font/woff2", V},
    {".xml", "text/xml; charset=utf-8", H | K},
};

// Compares lengths first, so an empty extension matches no row.
bool RovnakeBezVelkosti(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string_view TypPripony(std::string_view pripona, PouzivatelTypov pre) {
  for (const Riadok& r : kTypy) {
    // The mask decides between rows of the same extension: for ".json" the Viewer passes over the
    // H | K row and gets the one with the charset.
    if ((r.pre & static_cast<unsigned>(pre)) != 0 && RovnakeBezVelkosti(r.pripona, pripona)) return r.typ;
  }
  return {};
}

std::string_view TypSuboru(std::string_view cesta, PouzivatelTypov pre) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  std::string_view meno = cesta.substr(cesta.find_last_of("/\\") + 1);
  size_t bodka = meno.rfind('.');
  // Looking for the dot in the last element only keeps "dir.css/README" from being taken for a
  // stylesheet. For "a.tar.gz" just ".gz" is looked up, and a file named ".css" counts as that
  // extension.
  std::string_view typ = bodka == std::string_view::npos ? std::string_view() : TypPripony(meno.substr(bodka), pre);
  return typ.empty() ? "application/octet-stream" : typ;
}

}  // namespace url
