/*
 * Turns a JSON geometry into a GeoPackage blob, a short "GP" header followed by WKB with Z
 * coordinates. KodujGeom picks the type, lets trojice check and convert the points, compares their
 * number with the minimum for the type and calls the matching writer. The writers share hlavicka
 * for the fixed front part and append numbers through pridaj. Rejected input comes back as an
 * error made by chyba400, and goV renders an offending value for the message.
 */
#include "internal/gvpsrv/geom.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/zaklad/format.hpp"

namespace gvpsrv {

namespace json = zaklad::json;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// pridaj copies numbers in host byte order, while the header bytes declare little-endian; on
// another host the two would disagree.
static_assert(std::endian::native == std::endian::little, "the WKB writer assumes a little-endian host");

using Trojica = std::array<double, 3>;

constexpr int32_t kSrsID = 8353;
// ISO WKB adds 1000 to the plain type code for Z, so point 1 becomes 1001.
constexpr uint32_t kPointZ = 1001, kLineStringZ = 1002, kPolygonZ = 1003;

zaklad::Error chybaTvaru() { return chyba400("geom: čakám {typ: point|linestring|polygon, body: [[Y,X,H],…]}"); }

// The argument's type sets how many bytes are written, which is why callers cast counts to
// uint32_t; a bare size_t would take 8 bytes on a 64-bit host.
template <class T>
void pridaj(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

// Writes 13 bytes: 8 of GeoPackage header, 1 for the WKB byte order and 4 for the type. The
// velkost argument only reserves space for the whole blob and does not limit it.
std::string hlavicka(uint32_t typ, size_t velkost) {
  std::string out;
  out.reserve(velkost);
  out += "GP";
  out += '\0';        // version
  out += '\x01';      // little-endian, no envelope, not empty, standard
  pridaj(out, kSrsID);
  out += '\x01';      // WKB little-endian
  pridaj(out, typ);
  return out;
}

void pridajBod(std::string& out, const Trojica& b) {
  for (double d : b) pridaj(out, d);
}

std::string bodZ(const std::vector<Trojica>& body) {
  // 13 bytes of header and 24 for three doubles make 37. Only the first point is written; further
  // ones are ignored.
  std::string out = hlavicka(kPointZ, 37);
  pridajBod(out, body.front());
  return out;
}

std::string ciaraZ(const std::vector<Trojica>& body) {
  // The 17 is the header plus a 4-byte point count, so two points take 65 bytes.
  std::string out = hlavicka(kLineStringZ, 17 + 24 * body.size());
  pridaj(out, static_cast<uint32_t>(body.size()));
  for (const auto& b : body) pridajBod(out, b);
  return out;
}

std::string plochaZ(const std::vector<Trojica>& body) {
  // A NaN makes the ring count as open, so it is closed with a copy of its first point.
  const bool uzavreta = body.front() == body.back();
  const size_t n = body.size() + (uzavreta ? 0 : 1);
  // The 21 is the header plus the ring count and the point count. An open triangle is written with
  // n = 4 and takes 117 bytes.
  std::string out = hlavicka(kPolygonZ, 21 + 24 * n);
  pridaj(out, uint32_t{1});
  pridaj(out, static_cast<uint32_t>(n));
  for (const auto& b : body) pridajBod(out, b);
  if (!uzavreta) pridajBod(out, body.front());
  return out;
}

// Only a is lowered, so b must be given in lower case.
bool rovnakoBezPripadu(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// strconv.ParseFloat(s, 64) for decimal input: an optional sign, digits with a fraction
// and an exponent, or inf/infinity/nan in any case; out of range is a failure.
std::optional<double> parsujFloat(std::string_view s) {
  std::string_view t = s;
  bool minus = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading '+'.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    minus = t[0] == '-';
    t.remove_prefix(1);
  }
  if (rovnakoBezPripadu(t, "inf") || rovnakoBezPripadu(t, "infinity")) {
    return minus ? -HUGE_VAL : HUGE_VAL;
  }
  // The size comparison is true only when no sign was removed, so "+nan" falls through and is
  // rejected by the next check.
  if (rovnakoBezPripadu(t, "nan") && t.size() == s.size()) return std::nan("");
  // Stops a second sign, as in "+-1", and forms such as "nan(1)" that std::from_chars would accept
  // itself.
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  // The whole text must be consumed, so "1.5m" fails, as does an out-of-range "1e999".
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return minus ? -d : d;
}

std::optional<double> naFloat(const json::Value& v) {
  if (v.typ() == json::Value::Typ::Number) return v.number();
  if (v.typ() == json::Value::Typ::String) return parsujFloat(v.text());
  return std::nullopt;
}

// A missing, non-array or empty body is refused here, so the writers can call front() on the
// result.
Vysledok<std::vector<Trojica>> trojice(const std::optional<json::Value>& v) {
  auto zla = [] { return Zle(chyba400("geom.body: zoznam [Y, X, H] trojíc")); };
  if (!v || v->typ() != json::Value::Typ::Array || v->Size() == 0) return zla();
  std::vector<Trojica> out;
  out.reserve(v->Size());
  for (const auto& bod : v->Elements()) {
    if (bod.typ() != json::Value::Typ::Array || bod.Size() != 3) return zla();
    Trojica t{};
    for (size_t i = 0; i < 3; i++) {
      auto s = bod.At(i);
      auto d = naFloat(s);
      if (!d) return Zle(chyba400("geom.body: nečíselná súradnica (%v)", goV(s)));
      t[i] = *d;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace

// Follows the format of Go's %v. Members pass through a std::map, so keys come out in byte order
// whatever the input order: {"b":true,"a":null} gives "map[a:<nil> b:true]".
std::string goV(const json::Value& v) {
  switch (v.typ()) {
    case json::Value::Typ::Null: return "<nil>";
    case json::Value::Typ::Bool: return v.boolean() ? "true" : "false";
    case json::Value::Typ::Number: return zaklad::FormatG(v.number());
    case json::Value::Typ::String: return std::string(v.text());
    case json::Value::Typ::Array: {
      std::string s = "[";
      for (size_t i = 0; i < v.Size(); i++) {
        if (i) s += ' ';
        s += goV(v.At(i));
      }
      return s + "]";
    }
    case json::Value::Typ::Object: {
      std::map<std::string, std::string> m;
      for (const auto& [k, h] : v.Members()) m[std::string(k)] = goV(h);
      std::string s = "map[";
      bool prvy = true;
      for (const auto& [k, h] : m) {
        if (!prvy) s += ' ';
        prvy = false;
        s += k + ":" + h;
      }
      return s + "]";
    }
  }
  return "";
}

Vysledok<std::string> KodujGeom(const json::Value& v) {
  if (v.typ() != json::Value::Typ::Object) return Zle(chybaTvaru());
  // The geometry is a generic map: its keys are exact, not matched like record fields,
  // and a repeated key keeps its last value.
  std::optional<json::Value> typV, bodyV;
  for (const auto& [k, h] : v.Members()) {
    if (k == "typ") typV = h;
    if (k == "body") bodyV = h;
  }
  // A missing or non-string typ matches none of the names below and ends in chybaTvaru.
  std::string_view typ = typV && typV->typ() == json::Value::Typ::String ? typV->text() : "";
  size_t minimum;
  if (typ == "point") minimum = 1;
  else if (typ == "linestring") minimum = 2;
  else if (typ == "polygon") minimum = 3;
  else return Zle(chybaTvaru());
  // Coordinates are checked before the count, so a polygon with one non-numeric point reports the
  // bad coordinate and not the missing points.
  auto body = trojice(bodyV);
  if (!body) return Zle(body.error());
  if (body->size() < minimum) {
    return Zle(chyba400("geom: %s vyžaduje aspoň %d body (dostal %d)", typ, minimum, body->size()));
  }
  if (typ == "point") return bodZ(*body);
  if (typ == "linestring") return ciaraZ(*body);
  return plochaZ(*body);
}

}  // namespace gvpsrv
