// The JSON scanner shared by Parse, ParseFirst, Compact and the writer's raw values.
// Private to the json files of this folder.
//
// It walks the input once, without recursion, and reports every token in input order to
// a sink; errors carry the texts and offsets of Go's scanner, which names the offending
// byte and the state it came in. At the end of the input Go feeds the scanner one more
// space, so a value cut inside a number, literal or escape is reported as an invalid
// ' ' there, and anything else as "unexpected end of JSON input".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace zaklad::json::detail {

// Cely: the input is one value and white space (Unmarshal, Compact).
// Prvy: the first value of a stream; the scan stops right after it (Decoder).
enum class Rezim { Cely, Prvy };

// Flags of a string token: it holds a backslash, a byte of 0x80 or more.
inline constexpr unsigned kMaEscape = 1;
inline constexpr unsigned kMaVysokyBajt = 2;

inline bool JeMedzera(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool JeCifra(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool JeHex(unsigned char c) { return JeCifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "invalid character 'x' " + kontext.
Error ZlyZnak(unsigned char c, std::string_view kontext, size_t offset);
Error KoniecVstupu(size_t offset);

// A sink has these members; positions are byte offsets, ends point just past a token:
//   ObjectBegin(pos) ObjectEnd(end) ArrayBegin(pos) ArrayEnd(end)
//   Key(od, po, flags) String(od, po, flags)   (od at the opening quote, po after the closing one)
//   Number(od, po) Literal(Value::Typ, bool, od, po) Punct(pos)   (',' and ':')
// *koniec gets the offset just after the value.
template <class Sink>
Error Skenuj(std::string_view s, Rezim rezim, Sink& sink, size_t* koniec) {
  const size_t n = s.size();
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  bool zacala = false;
  std::vector<bool> objekty;  // the open containers, true for an object

  auto medzery = [&] {
    while (i < n && JeMedzera(b[i])) ++i;
  };
  auto eof = [&]() -> Error {
    if (rezim == Rezim::Cely) return KoniecVstupu(n);
    return zacala ? ErrUnexpectedEOF : ErrEOF;
  };
  auto eof_v_tokene = [&](std::string_view kontext) -> Error {
    return rezim == Rezim::Cely ? ZlyZnak(' ', kontext, n) : ErrUnexpectedEOF;
  };
  auto zly = [&](std::string_view kontext) { return ZlyZnak(b[i], kontext, i + 1); };

  // The string token at b[i] == '"'; i ends after its closing quote.
  auto retazec = [&](unsigned& flags) -> Error {
    flags = 0;
    ++i;
    for (;;) {
      while (i < n) {
        unsigned char c = b[i];
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) flags |= kMaVysokyBajt;
        ++i;
      }
      if (i == n) return eof();
      unsigned char c = b[i];
      if (c == '"') {
        ++i;
        return {};
      }
      if (c < 0x20) return zly("in string literal");
      flags |= kMaEscape;
      ++i;
      if (i == n) return eof_v_tokene("in string escape code");
      switch (b[i]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++i;
          break;
        case 'u':
          ++i;
          for (int k = 0; k < 4; ++k, ++i) {
            if (i == n) return eof_v_tokene("in \\u hexadecimal character escape");
            if (!JeHex(b[i])) return zly("in \\u hexadecimal character escape");
          }
          break;
        default:
          return zly("in string escape code");
      }
    }
  };

  auto cislo = [&]() -> Error {
    if (b[i] == '-') {
      ++i;
      if (i == n) return eof_v_tokene("in numeric literal");
      if (!JeCifra(b[i])) return zly("in numeric literal");
    }
    if (b[i] == '0') {
      ++i;
    } else {
      while (i < n && JeCifra(b[i])) ++i;
    }
    if (i < n && b[i] == '.') {
      ++i;
      if (i == n) return eof_v_tokene("after decimal point in numeric literal");
      if (!JeCifra(b[i])) return zly("after decimal point in numeric literal");
      while (i < n && JeCifra(b[i])) ++i;
    }
    if (i < n && (b[i] == 'e' || b[i] == 'E')) {
      ++i;
      if (i < n && (b[i] == '+' || b[i] == '-')) ++i;
      if (i == n) return eof_v_tokene("in exponent of numeric literal");
      if (!JeCifra(b[i])) return zly("in exponent of numeric literal");
      while (i < n && JeCifra(b[i])) ++i;
    }
    return {};
  };

  // The rest of a literal after its first letter; kontexty[k] names the letter k + 1.
  auto literal = [&](std::string_view slovo, const std::string_view* kontexty) -> Error {
    for (size_t k = 1; k < slovo.size(); ++k) {
      ++i;
      if (i == n) return eof_v_tokene(kontexty[k - 1]);
      if (b[i] != static_cast<unsigned char>(slovo[k])) return zly(kontexty[k - 1]);
    }
    ++i;
    return {};
  };
  static constexpr std::string_view kTrue[] = {
      "in literal true (expecting 'r')", "in literal true (expecting 'u')", "in literal true (expecting 'e')"};
  static constexpr std::string_view kFalse[] = {
      "in literal false (expecting 'a')", "in literal false (expecting 'l')", "in literal false (expecting 's')",
      "in literal false (expecting 'e')"};
  static constexpr std::string_view kNull[] = {
      "in literal null (expecting 'u')", "in literal null (expecting 'l')", "in literal null (expecting 'l')"};

  enum class Krok { Hodnota, Kluc, Po };
  Krok krok = Krok::Hodnota;
  for (;;) {
    switch (krok) {
      case Krok::Hodnota: {
        medzery();
        if (i == n) return eof();
        zacala = true;
        const size_t od = i;
        switch (b[i]) {
          case '{':
          case '[': {
            if (objekty.size() >= kMaxHlbka) return zly("exceeded max depth");
            const bool objekt = b[i] == '{';
            objekty.push_back(objekt);
            if (objekt) {
              sink.ObjectBegin(i);
            } else {
              sink.ArrayBegin(i);
            }
            ++i;
            medzery();
            if (i == n) return eof();
            if (b[i] == (objekt ? '}' : ']')) {
              ++i;
              objekty.pop_back();
              if (objekt) {
                sink.ObjectEnd(i);
              } else {
                sink.ArrayEnd(i);
              }
              krok = Krok::Po;
            } else {
              krok = objekt ? Krok::Kluc : Krok::Hodnota;
            }
            break;
          }
          case '"': {
            unsigned flags;
            if (Error e = retazec(flags)) return e;
            sink.String(od, i, flags);
            krok = Krok::Po;
            break;
          }
          case '-': case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9': {
            if (Error e = cislo()) return e;
            sink.Number(od, i);
            krok = Krok::Po;
            break;
          }
          case 't':
            if (Error e = literal("true", kTrue)) return e;
            sink.Literal(Value::Typ::Bool, true, od, i);
            krok = Krok::Po;
            break;
          case 'f':
            if (Error e = literal("false", kFalse)) return e;
            sink.Literal(Value::Typ::Bool, false, od, i);
            krok = Krok::Po;
            break;
          case 'n':
            if (Error e = literal("null", kNull)) return e;
            sink.Literal(Value::Typ::Null, false, od, i);
            krok = Krok::Po;
            break;
          default:
            return zly("looking for beginning of value");
        }
        break;
      }

      case Krok::Kluc: {
        medzery();
        if (i == n) return eof();
        if (b[i] != '"') return zly("looking for beginning of object key string");
        const size_t od = i;
        unsigned flags;
        if (Error e = retazec(flags)) return e;
        sink.Key(od, i, flags);
        medzery();
        if (i == n) return eof();
        if (b[i] != ':') return zly("after object key");
        sink.Punct(i);
        ++i;
        krok = Krok::Hodnota;
        break;
      }

      case Krok::Po: {
        if (objekty.empty()) {
          if (koniec) *koniec = i;
          if (rezim == Rezim::Prvy) return {};
          medzery();
          if (i < n) return zly("after top-level value");
          return {};
        }
        medzery();
        if (i == n) return eof();
        const bool objekt = objekty.back();
        if (b[i] == ',') {
          sink.Punct(i);
          ++i;
          krok = objekt ? Krok::Kluc : Krok::Hodnota;
        } else if (b[i] == (objekt ? '}' : ']')) {
          ++i;
          objekty.pop_back();
          if (objekt) {
            sink.ObjectEnd(i);
          } else {
            sink.ArrayEnd(i);
          }
        } else {
          return zly(objekt ? "after object key:value pair" : "after array element");
        }
        break;
      }
    }
  }
}

// Compacted output of every token; with html, the HTML characters and U+2028/U+2029
// inside strings are escaped the way Marshal treats raw values.
class Kompaktor {
 public:
  Kompaktor(std::string_view s, std::string& out, bool html) : s_(s), out_(out), html_(html) {}
  void ObjectBegin(size_t) { out_ += '{'; }
  void ObjectEnd(size_t) { out_ += '}'; }
  void ArrayBegin(size_t) { out_ += '['; }
  void ArrayEnd(size_t) { out_ += ']'; }
  void Key(size_t od, size_t po, unsigned) { Retazec(od, po); }
  void String(size_t od, size_t po, unsigned) { Retazec(od, po); }
  void Number(size_t od, size_t po) { out_.append(s_.substr(od, po - od)); }
  void Literal(Value::Typ, bool, size_t od, size_t po) { out_.append(s_.substr(od, po - od)); }
  void Punct(size_t pos) { out_ += s_[pos]; }

 private:
  void Retazec(size_t od, size_t po);

  std::string_view s_;
  std::string& out_;
  bool html_;
};

}  // namespace zaklad::json::detail
