/*
 * Parses a media type header value into a lower-cased type and a map of parameters. ParseMediaType
 * cuts off the type at the first ';' and checks it with OverTyp, then lets ParameterMedia consume
 * one "; name=value" after another. Names holding a '*' are set aside per base name and joined in
 * a second pass, once all pieces have been seen, as they may come in any order. The helpers pass
 * string_views into the caller's input, and values are copied out only when they are kept.
 */
#include <cctype>
#include <optional>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/url/media_type.hpp"
#include "internal/url/url.hpp"

namespace url {

using zaklad::DecodeRune;
using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

// ParseMediaType returns this for text after the type that does not form a parameter, save for a
// lone trailing ';'.
const Error ErrInvalidMediaParameter = Error::New("mime: invalid media parameter");

namespace {

bool JeTSpecial(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
    case '"': case '/': case '[': case ']': case '?': case '=':
      return true;
    default:
      return false;
  }
}

// Space, control characters and bytes from 0x7f up are no token characters, so a non-ASCII name
// ends the token at once.
bool JeTokenZnak(unsigned char c) { return c > 0x20 && c < 0x7f && !JeTSpecial(c); }

// The range at the end stops at 0x200A, so the zero-width space 0x200B does not count as a space.
bool JeMedzera(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// strings.TrimLeftFunc(s, unicode.IsSpace).
std::string_view BezMedzierVlavo(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto [r, n] = DecodeRune(s, i);
    if (!JeMedzera(r)) break;
    i += static_cast<size_t>(n);
  }
  return s.substr(i);
}

// strings.TrimSpace.
std::string_view BezMedzier(std::string_view s) {
  s = BezMedzierVlavo(s);
  // Scans forward, since UTF-8 is decoded from the front, and remembers the end of the last
  // character that is not a space. For "a b " koniec goes 1, 3 and stays 3, which gives "a b".
  size_t koniec = 0;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    i += static_cast<size_t>(n);
    if (!JeMedzera(r)) koniec = i;
  }
  return s.substr(0, koniec);
}

// Does not fail: when the first byte is no token character the first half is empty and the second
// is all of v. Callers test for the empty half.
std::pair<std::string_view, std::string_view> Token(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && JeTokenZnak(static_cast<unsigned char>(v[i]))) ++i;
  return {v.substr(0, i), v.substr(i)};
}

// A token or a quoted string and what follows it; nothing when there is neither. Only a
// quoted string may be empty ("charset=" names no charset at all).
std::optional<std::pair<std::string, std::string_view>> Hodnota(std::string_view v) {
  if (v.empty()) return std::nullopt;
  if (v[0] != '"') {
    auto [t, zvysok] = Token(v);
    if (t.empty()) return std::nullopt;
    return std::pair{std::string(t), zvysok};
  }
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') return std::pair{std::move(out), v.substr(i + 1)};
    // A backslash before a character that needs no escape is kept as a backslash: some
    // clients send unescaped Windows paths in quoted values.
    if (c == '\\' && i + 1 < v.size() && JeTSpecial(static_cast<unsigned char>(v[i + 1]))) {
      // Takes the escaped character without its backslash, and ++i steps over it, so an escaped
      // quote does not end the string.
      out += v[++i];
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    out += c;
  }
  // The input ended before the closing quote.
  return std::nullopt;
}

struct Parameter {
  std::string meno, hodnota;
  std::string_view zvysok;
};

// "; name=value": an empty name means it was not there.
Parameter ParameterMedia(std::string_view v) {
  std::string_view zvysok = BezMedzierVlavo(v);
  // Each early return hands back v unchanged as the rest, so ParseMediaType can still see what was
  // left and tell a lone ';' from a malformed parameter.
  if (!zvysok.starts_with(';')) return {"", "", v};
  zvysok = BezMedzierVlavo(zvysok.substr(1));
  auto [meno, po_mene] = Token(zvysok);
  if (meno.empty()) return {"", "", v};
  zvysok = BezMedzierVlavo(po_mene);
  if (!zvysok.starts_with('=')) return {"", "", v};
  auto hodnota = Hodnota(BezMedzierVlavo(zvysok.substr(1)));
  if (!hodnota) return {"", "", v};
  std::string m(meno);
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {std::move(m), std::move(hodnota->first), hodnota->second};
}

Error OverTyp(std::string_view s) {
  auto [typ, zvysok] = Token(s);
  if (typ.empty()) return Error::New("mime: no media type");
  // A single token without a slash is accepted, so "attachment" passes as well as "text/html".
  if (zvysok.empty()) return {};
  if (zvysok[0] != '/') return Error::New("mime: expected slash after first token");
  auto [podtyp, koniec] = Token(zvysok.substr(1));
  if (podtyp.empty()) return Error::New("mime: expected token after slash");
  if (!koniec.empty()) return Error::New("mime: unexpected content after media subtype");
  return {};
}

int HexHodnota(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends as it goes, so on failure out may hold part of the text; callers give it a scratch
// string and use that only on success.
bool PercentDekoduj(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two digits must follow the '%': in "%4" i + 2 is 2, which is not below the size 2, and the
    // text is refused.
    if (i + 2 >= s.size()) return false;
    int a = HexHodnota(s[i + 1]), b = HexHodnota(s[i + 2]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a << 4 | b);
    i += 2;
  }
  return true;
}

// charset'language'percent-encoded-value; only us-ascii and utf-8 are understood.
bool Dekoduj2231(std::string_view v, std::string& out) {
  size_t a = v.find('\'');
  if (a == std::string_view::npos) return false;
  size_t b = v.find('\'', a + 1);
  if (b == std::string_view::npos) return false;
  std::string charset(v.substr(0, a));
  for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (charset.empty() || (charset != "us-ascii" && charset != "utf-8")) return false;
  std::string hodnota;
  if (!PercentDekoduj(v.substr(b + 1), hodnota)) return false;
  // The caller's string is touched only here, after everything has decoded, so a failure leaves it
  // as it was.
  out += hodnota;
  return true;
}

}  // namespace

Vysledok<MediaType> ParseMediaType(std::string_view v) {
  std::string_view zaklad = v.substr(0, v.find(';'));
  MediaType mt;
  std::string maly(zaklad);
  for (char& c : maly) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  mt.typ.assign(BezMedzier(maly));
  if (Error e = OverTyp(mt.typ)) return Zle(e);

  // Names with a '*' (RFC 2231 pieces) are collected per base name and joined below.
  std::map<std::string, std::map<std::string, std::string>> pokracovania;
  v = v.substr(zaklad.size());
  while (!v.empty()) {
    v = BezMedzierVlavo(v);
    if (v.empty()) break;
    Parameter p = ParameterMedia(v);
    if (p.meno.empty()) {
      // A trailing ';' as in "text/html;" is tolerated; "text/html; charset" is an error.
      if (BezMedzier(p.zvysok) == ";") break;
      return Zle(ErrInvalidMediaParameter);
    }
    std::map<std::string, std::string>* ciel = &mt.parametre;
    if (size_t hviezda = p.meno.find('*'); hviezda != std::string::npos) {
      // "title*0*" is filed under "title" but keeps its full name as the inner key, which the
      // joining loop below looks up.
      ciel = &pokracovania[p.meno.substr(0, hviezda)];
    }
    auto it = ciel->find(p.meno);
    // The same parameter may be repeated with the same value; only a different value is an error.
    if (it != ciel->end() && it->second != p.hodnota) return Zle(Error::New("mime: duplicate parameter name"));
    (*ciel)[p.meno] = std::move(p.hodnota);
    v = p.zvysok;
  }

  for (auto& [meno, kusy] : pokracovania) {
    // A single "title*" piece wins over numbered ones. If it does not decode, the numbered ones
    // are still not tried.
    if (auto jeden = kusy.find(meno + "*"); jeden != kusy.end()) {
      std::string d;
      if (Dekoduj2231(jeden->second, d)) mt.parametre[meno] = std::move(d);
      continue;
    }
    std::string spolu;
    bool platny = false;
    // Pieces are taken from 0 up to the first missing number, so "title*0" and "title*2" give only
    // the first. With title*0*=us-ascii'en'This%20is and title*1=" fun" the result is "This is
    // fun": the trailing '*' marks a piece to decode, and only piece 0 carries the charset and
    // language.
    for (int n = 0;; ++n) {
      std::string jednoduchy = meno + "*" + std::to_string(n);
      if (auto it = kusy.find(jednoduchy); it != kusy.end()) {
        platny = true;
        spolu += it->second;
        continue;
      }
      auto it = kusy.find(jednoduchy + "*");
      if (it == kusy.end()) break;
      platny = true;
      if (n == 0) {
        Dekoduj2231(it->second, spolu);
      } else {
        std::string d;
        // A piece that does not decode is left out, and the joining goes on with the next number.
        if (PercentDekoduj(it->second, d)) spolu += d;
      }
    }
    if (platny) mt.parametre[meno] = std::move(spolu);
  }
  return mt;
}

}  // namespace url
