// Where the files of a source are: URL references resolved against an address, names
// joined to a folder.
#include <optional>

#include "internal/vydania/vnutorne.hpp"
#include "internal/url/url.hpp"

namespace vydania {
namespace {

// A URL reference split the generic way: scheme ":" "//" authority path "?" query "#" fragment.
struct Casti {
  std::optional<std::string_view> schema, autorita, dotaz, fragment;
  std::string_view cesta;
};

Casti rozober(std::string_view s) {
  Casti c;
  size_t hranica = s.find_first_of(":/?#");
  if (hranica != std::string_view::npos && hranica > 0 && s[hranica] == ':') {
    c.schema = s.substr(0, hranica);
    s.remove_prefix(hranica + 1);
  }
  if (s.starts_with("//")) {
    size_t koniec = s.find_first_of("/?#", 2);
    c.autorita = s.substr(2, koniec == std::string_view::npos ? std::string_view::npos : koniec - 2);
    s.remove_prefix(koniec == std::string_view::npos ? s.size() : koniec);
  }
  if (size_t h = s.find('#'); h != std::string_view::npos) {
    c.fragment = s.substr(h + 1);
    s = s.substr(0, h);
  }
  if (size_t q = s.find('?'); q != std::string_view::npos) {
    c.dotaz = s.substr(q + 1);
    s = s.substr(0, q);
  }
  c.cesta = s;
  return c;
}

// The "." and ".." segments of a path, resolved the generic way.
std::string bezBodiek(std::string_view vstup) {
  std::string out;
  while (!vstup.empty()) {
    if (vstup.starts_with("../")) {
      vstup.remove_prefix(3);
    } else if (vstup.starts_with("./")) {
      vstup.remove_prefix(2);
    } else if (vstup.starts_with("/./")) {
      vstup.remove_prefix(2);
    } else if (vstup == "/.") {
      vstup = "/";
    } else if (vstup.starts_with("/../") || vstup == "/..") {
      vstup = vstup.size() == 3 ? std::string_view("/") : vstup.substr(3);
      size_t posledne = out.rfind('/');
      out.resize(posledne == std::string::npos ? 0 : posledne);
    } else if (vstup == "." || vstup == "..") {
      vstup = {};
    } else {
      size_t dalsie = vstup.find('/', 1);
      if (dalsie == std::string_view::npos) dalsie = vstup.size();
      out.append(vstup.substr(0, dalsie));
      vstup.remove_prefix(dalsie);
    }
  }
  return out;
}

// Characters a URL may not hold as they are become %XX; existing escapes stay.
std::string escapuj(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char z : s) {
    auto c = static_cast<unsigned char>(z);
    bool zle = c <= 0x20 || c >= 0x7F;
    for (char x : std::string_view("\"<>\\^`{|}")) zle = zle || z == x;
    if (!zle) {
      out += z;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string vyries(std::string_view baza, std::string_view odkaz) {
  Casti b = rozober(baza), r = rozober(odkaz);
  Casti t;
  std::string cesta;
  if (r.schema) {
    t = r;
    cesta = bezBodiek(r.cesta);
  } else {
    t.schema = b.schema;
    if (r.autorita) {
      t.autorita = r.autorita;
      cesta = bezBodiek(r.cesta);
      t.dotaz = r.dotaz;
    } else {
      t.autorita = b.autorita;
      if (r.cesta.empty()) {
        cesta = b.cesta;
        t.dotaz = r.dotaz ? r.dotaz : b.dotaz;
      } else {
        if (r.cesta.starts_with('/')) {
          cesta = bezBodiek(r.cesta);
        } else if (b.autorita && b.cesta.empty()) {
          cesta = bezBodiek("/" + std::string(r.cesta));
        } else {
          size_t lomka = b.cesta.rfind('/');
          std::string_view adresar = lomka == std::string_view::npos ? std::string_view() : b.cesta.substr(0, lomka + 1);
          cesta = bezBodiek(std::string(adresar) + std::string(r.cesta));
        }
        t.dotaz = r.dotaz;
      }
    }
  }
  t.fragment = r.fragment;

  std::string out;
  if (t.schema) out.append(*t.schema).append(":");
  if (t.autorita) out.append("//").append(*t.autorita);
  out += cesta;
  if (t.dotaz) out.append("?").append(*t.dotaz);
  if (t.fragment) out.append("#").append(*t.fragment);
  return escapuj(out);
}

}  // namespace

bool jeAdresa(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::string ciel(std::string_view zdroj, std::string_view meno) {
  if (jeAdresa(meno)) return std::string(meno);
  if (jeAdresa(zdroj)) {
    std::string baza(zdroj);
    if (baza.ends_with('/')) baza.pop_back();
    baza += '/';
    if (!url::ParseURL(baza) || !url::ParseURL(meno)) {
      return std::string(zdroj) + "/" + std::string(meno);
    }
    return vyries(baza, meno);
  }
  // A folder: the name is taken below it even when it begins with a separator.
  return url::PathClean(std::string(zdroj) + "/" + std::string(meno));
}

}  // namespace vydania
