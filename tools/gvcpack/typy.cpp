#include <array>
#include <random>

#include "tools/gvcpack/zapisovac.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcpack {

std::string MimeTyp(std::string_view cesta) {
  static constexpr std::pair<std::string_view, std::string_view> kTypy[] = {
      {".bin", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".geojson", "application/geo+json"},
      {".glb", "model/gltf-binary"},
      {".gltf", "model/gltf+json"},
      {".gpkg", "application/geopackage+sqlite3"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".laz", "application/vnd.laszip"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  size_t lomka = cesta.rfind('/');
  std::string_view meno = lomka == std::string_view::npos ? cesta : cesta.substr(lomka + 1);
  size_t bodka = meno.rfind('.');
  if (bodka != std::string_view::npos) {
    std::string ext(meno.substr(bodka));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, typ] : kTypy) {
      if (e == ext) return std::string(typ);
    }
  }
  return "application/octet-stream";
}

std::string NahodneUUID() {
  std::array<unsigned char, 16> b{};
  if (zaklad::NahodneBajty(b)) {
    // The system's source failed (it does not on any kernel we run on): the library's own.
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0x0f];
  }
  return s;
}

}  // namespace gvcpack
