/*
 * Picks a Content-Type from a path's last extension through a small fixed table, with
 * application/octet-stream for an unknown or missing extension.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "internal/viewsrv/server.hpp"

namespace viewsrv {

std::string_view mimeTyp(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypy{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".gvc", "application/octet-stream"},
  }};
  size_t lomka = path.find_last_of("/\\");
  size_t bodka = path.rfind('.');
  // A dot before the last separator belongs to a folder: in "v1.2/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (bodka == std::string_view::npos || (lomka != std::string_view::npos && bodka < lomka)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(bodka));
  // Only ASCII letters are folded, whatever the locale; the table keys are lower case, so ".JS"
  // matches ".js".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (auto [k, v] : kTypy) {
    if (k == ext) return v;
  }
  return "application/octet-stream";
}

}  // namespace viewsrv
