/*
 * Turns a Go-style format string and typed arguments into text, together with the number, quoting,
 * UTF-8 and duration conversions that this needs. Sformatuj scans the format once, fills a Pokyn
 * for each directive and passes it with its argument to Formatuj, which converts by verb and lets
 * Zarovnaj append the padded result to the shared output string. A verb that doesn't suit its
 * argument leaves a marker in the text instead of raising an error. Floating-point output is built
 * on std::to_chars, so the C locale can't change the decimal point. The one cached object is the
 * locale that IsPrint consults.
 */
#include "internal/zaklad/format.hpp"

#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

namespace zaklad {
namespace {

// Indexed directly, so callers mask a value to four bits or take it modulo a base of at most 16.
constexpr char kHex[] = "0123456789abcdef";

// Shortest digits of v (no sign) and the decimal exponent of the first digit:
// 1234.5 -> ("12345", 3).
struct Cifry {
  std::string cifry;
  // The number has exp + 1 digits before its decimal point; zero or less means it starts with
  // "0.".
  int exp = 0;
};

// Without a precision, to_chars writes the shortest text that reads back as the same double, such
// as "1.2345e+03"; the part before 'e' loses its point and the rest becomes exp. Callers handle
// zero, NaN and infinities first, as the latter two have no 'e' to split at.
Cifry NajkratsieCifry(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  Cifry c;
  size_t e = s.find('e');
  for (char ch : s.substr(0, e)) {
    if (ch != '.') c.cifry += ch;
  }
  // The copy supplies the terminating NUL that atoi needs and buf lacks; atoi accepts the sign, so
  // "+03" gives 3.
  c.exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  return c;
}

// Pads the exponent to at least two digits: 6 gives e+06, -7 gives e-07, 100 gives e+100.
std::string Exponent(int exp) {
  std::string s = exp < 0 ? "e-" : "e+";
  int a = exp < 0 ? -exp : exp;
  if (a < 10) s += '0';
  s += std::to_string(a);
  return s;
}

// Returns true and sets out when v has no digits to print; a finite v leaves out untouched, so
// callers can go on using it.
bool Nekonecne(double v, std::string& out) {
  // NaN is the only value that differs from itself.
  if (v != v) {
    out = "NaN";
    return true;
  }
  // The constant is the largest finite double, so only infinity exceeds it.
  if (v > 1.7976931348623157e308) {
    out = "+Inf";
    return true;
  }
  if (v < -1.7976931348623157e308) {
    out = "-Inf";
    return true;
  }
  return false;
}

// Counts runes, with an invalid byte as one. DecodeRune reports a length of at least 1, which
// guarantees that the loop ends.
size_t PocetRun(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    i += DecodeRune(s, i).second;
    ++n;
  }
  return n;
}

// Cuts at a rune boundary, so a multi-byte character is never split. The result is a view into s;
// callers copy it to a new string before overwriting the one it points into.
std::string_view PrvychRun(std::string_view s, size_t n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    i += DecodeRune(s, i).second;
    --n;
  }
  return s.substr(0, i);
}

struct Pokyn {
  bool minus = false, plus = false, nula = false, medzera = false, krizik = false;
  // -1 means no width was given, so nothing is padded.
  int sirka = -1;
  // -1 means not given, and the converter chooses: six decimals for %f, the shortest form for %g
  // and %e, the whole text for strings.
  int presnost = -1;
  char verb = 'v';
};

// Appends s to out, padded to the width in runes rather than bytes, so accented text lines up.
// Longer text is never cut. Zero padding applies only when cislo says that s is a converted
// number.
void Zarovnaj(std::string& out, std::string_view s, const Pokyn& sp, bool cislo) {
  int chyba = sp.sirka < 0 ? 0 : sp.sirka - static_cast<int>(PocetRun(s));
  if (chyba <= 0) {
    out += s;
    return;
  }
  // Tested before the zero flag: left alignment wins, since zeros on the right would change the
  // number.
  if (sp.minus) {
    out += s;
    out.append(chyba, ' ');
  } else if (sp.nula && cislo) {
    // The sign stays ahead of the zeros: "-42" in width 5 lacks 2, giving "-", "00", "42".
    size_t znamienko = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    out += s.substr(0, znamienko);
    out.append(chyba, '0');
    out += s.substr(znamienko);
  } else {
    out.append(chyba, ' ');
    out += s;
  }
}

// Gives the Go type names shown in the markers for mismatched and surplus arguments.
std::string_view MenoTypu(const Arg& a) {
  switch (a.druh()) {
    case Arg::Druh::Nil: return "<nil>";
    case Arg::Druh::Text: return "string";
    case Arg::Druh::Int: return "int";
    case Arg::Druh::Uint: return "uint";
    case Arg::Druh::Real: return "float64";
    case Arg::Druh::Bool: return "bool";
    case Arg::Druh::Chyba: return "*errors.errorString";
    case Arg::Druh::Rune: return "int32";
  }
  return "?";
}

// Builds the marker for a verb that doesn't fit the argument: "x" under %d becomes %!d(string=x).
// A nil has no type to name, so it gives %!d(<nil>).
std::string Zle(char verb, const Arg& a) {
  std::string s = "%!";
  s += verb;
  s += '(';
  if (a.druh() == Arg::Druh::Nil) {
    s += "<nil>";
  } else {
    s += MenoTypu(a);
    s += '=';
    s += FormatV(a);
  }
  s += ')';
  return s;
}

// Collects digits from the lowest up and reverses them at the end: -255 in base 16 yields 'f',
// 'f', then "-ff". The sign is kept apart from the magnitude.
std::string CeleCislo(const Arg& a, int zaklad, bool velke, const Pokyn& sp) {
  bool zaporne = false;
  unsigned long long u;
  if (a.druh() == Arg::Druh::Uint) {
    u = a.uint_hodnota();
  } else {
    long long v = a.int_hodnota();
    zaporne = v < 0;
    // Negating in unsigned arithmetic keeps the smallest long long valid; its magnitude doesn't
    // fit the signed type.
    u = zaporne ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  }
  std::string cifry;
  // The body runs at least once, so zero prints as "0" and not as an empty string.
  do {
    int c = static_cast<int>(u % zaklad);
    cifry += velke ? "0123456789ABCDEF"[c] : kHex[c];
    u /= zaklad;
  } while (u);
  // Precision is a minimum digit count. The digits are still reversed, so zeros appended here end
  // up in front: 42 with %.5d goes "24", "24000", "00042".
  if (sp.presnost >= 0 && static_cast<int>(cifry.size()) < sp.presnost) {
    cifry.append(sp.presnost - cifry.size(), '0');
  }
  // A minus comes first, then the plus flag, which overrides the space flag.
  std::string s = zaporne ? "-" : sp.plus ? "+" : sp.medzera ? " " : "";
  s.append(cifry.rbegin(), cifry.rend());
  return s;
}

std::string Realne(double v, char verb, int presnost, const Pokyn& sp) {
  std::string s;
  if (Nekonecne(v, s)) {
    if (s == "NaN" && sp.plus) s = "+NaN";
    if (s == "+Inf" && !sp.plus) s = "Inf";
    return s;
  }
  switch (verb) {
    case 'f':
    case 'F': s = FormatF(v, presnost < 0 ? 6 : presnost); break;
    case 'e': {
      // No precision asks for the shortest digits; otherwise to_chars rounds to the requested
      // count after the point.
      if (presnost < 0) {
        s = FormatE(v);
      } else {
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, presnost);
        std::string_view t(buf, r.ptr - buf);
        size_t e = t.find('e');
        s = std::string(t.substr(0, e)) + Exponent(std::atoi(std::string(t.substr(e + 1)).c_str()));
      }
      break;
    }
    default:
      if (presnost < 0) {
        s = FormatG(v);
      } else {
        char buf[512];
        // Here precision counts significant digits, and zero is taken as one. 1234.5 with
        // precision 3 becomes 1.23e+03.
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, presnost == 0 ? 1 : presnost);
        std::string_view t(buf, r.ptr - buf);
        size_t e = t.find('e');
        // The general format may choose plain notation, which has no exponent to rebuild.
        s = e == std::string_view::npos
                ? std::string(t)
                : std::string(t.substr(0, e)) + Exponent(std::atoi(std::string(t.substr(e + 1)).c_str()));
      }
  }
  // Negative zero already carries its '-', so the test looks at the text and not at v.
  if (sp.plus && s[0] != '-') s.insert(0, "+");
  else if (sp.medzera && s[0] != '-') s.insert(0, " ");
  return s;
}

void Formatuj(std::string& out, const Pokyn& sp, const Arg& a) {
  using D = Arg::Druh;
  std::string s;
  // Set only where a number was converted, so text and mismatch markers get spaces even under the
  // zero flag.
  bool cislo = false;
  switch (sp.verb) {
    case 'v':
    case 'w':
      if (a.druh() == D::Real) {
        // Passing 'g' makes %v share the %g path, including precision and sign flags.
        s = Realne(a.real_hodnota(), 'g', sp.presnost, sp);
        cislo = true;
      } else if (a.druh() == D::Int || a.druh() == D::Uint || a.druh() == D::Rune) {
        s = CeleCislo(a, 10, false, sp);
        cislo = true;
      } else {
        s = FormatV(a);
        if (sp.presnost >= 0) s = std::string(PrvychRun(s, sp.presnost));
      }
      break;
    case 's':
      if (a.druh() == D::Text || a.druh() == D::Chyba) {
        s = a.druh() == D::Text ? std::string(a.text()) : a.chyba().Text();
        if (sp.presnost >= 0) s = std::string(PrvychRun(s, sp.presnost));
      } else {
        s = Zle('s', a);
      }
      break;
    case 'q':
      if (a.druh() == D::Text || a.druh() == D::Chyba) {
        std::string t = a.druh() == D::Text ? std::string(a.text()) : a.chyba().Text();
        // Cutting before quoting keeps escapes whole and the closing quote in place; precision
        // counts source runes, not output characters.
        if (sp.presnost >= 0) t = std::string(PrvychRun(t, sp.presnost));
        s = Quote(t);
      } else if (a.druh() == D::Rune || a.druh() == D::Int || a.druh() == D::Uint) {
        long long v = a.druh() == D::Uint ? static_cast<long long>(a.uint_hodnota()) : a.int_hodnota();
        // Values that can't be a code point become U+FFFD. An unsigned value too big for long long
        // turns negative in the cast above and lands here too.
        s = QuoteRune(v < 0 || v > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(v));
      } else {
        s = Zle('q', a);
      }
      break;
    case 'd':
      if (a.druh() == D::Int || a.druh() == D::Uint || a.druh() == D::Rune) {
        s = CeleCislo(a, 10, false, sp);
        cislo = true;
      } else {
        s = Zle('d', a);
      }
      break;
    case 'x':
    case 'X':
      if (a.druh() == D::Int || a.druh() == D::Uint || a.druh() == D::Rune) {
        s = CeleCislo(a, 16, sp.verb == 'X', sp);
        cislo = true;
      } else if (a.druh() == D::Text) {
        const char* cifry = sp.verb == 'X' ? "0123456789ABCDEF" : kHex;
        s.reserve(2 * a.text().size());
        // The unsigned type matters: a plain char may be negative and would index before the digit
        // table. Each byte gives two digits, so "ab" becomes 6162.
        for (unsigned char c : a.text()) {
          const char dvojica[2] = {cifry[c >> 4], cifry[c & 15]};
          s.append(dvojica, 2);
        }
      } else {
        s = Zle(sp.verb, a);
      }
      break;
    case 'o':
      if (a.druh() == D::Int || a.druh() == D::Uint) {
        s = CeleCislo(a, 8, false, sp);
        cislo = true;
      } else {
        s = Zle('o', a);
      }
      break;
    case 'c':
      if (a.druh() == D::Int || a.druh() == D::Uint || a.druh() == D::Rune) {
        AppendRune(s, static_cast<char32_t>(a.int_hodnota()));
      } else {
        s = Zle('c', a);
      }
      break;
    case 't':
      // A Bool argument keeps its value in the integer field.
      s = a.druh() == D::Bool ? (a.int_hodnota() ? "true" : "false") : Zle('t', a);
      break;
    case 'g':
    case 'G':
    case 'e':
    case 'f':
    case 'F':
      if (a.druh() == D::Real) {
        s = Realne(a.real_hodnota(), sp.verb, sp.presnost, sp);
        cislo = true;
      } else {
        s = Zle(sp.verb, a);
      }
      break;
    default:
      s = Zle(sp.verb, a);
  }
  // Markers pass through here as well, so a width applies to them.
  Zarovnaj(out, s, sp, cislo);
}

// Arguments are consumed from left to right by the single cursor arg. Formatting problems are
// written into the text and scanning goes on where possible. pricina may be null; otherwise it
// must start empty and receives the first error given to %w.
std::string Sformatuj(std::string_view format, std::initializer_list<Arg> args, Error* pricina) {
  std::string out;
  // Only a size guess to save reallocations; the text may grow past it.
  out.reserve(format.size() + 16 * args.size());
  const Arg* arg = args.begin();
  const Arg* koniec = args.end();
  size_t i = 0;
  while (i < format.size()) {
    size_t p = format.find('%', i);
    if (p == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, p - i);
    i = p + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Pokyn sp;
    // Flags may come in any order and repeat. A '0' counts as a flag only here, ahead of the
    // width: in %08x the 0 is the flag and 8 the width.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') sp.minus = true;
      else if (c == '+') sp.plus = true;
      else if (c == '0') sp.nula = !sp.minus;
      else if (c == ' ') sp.medzera = true;
      else if (c == '#') sp.krizik = true;
      else break;
    }
    // Reads a width or a precision at i, moving i past it; without digits kam becomes -1. A '*'
    // takes the number from the next argument, ahead of the value being formatted: "%*d" with 5
    // and 42 gives 42 padded to five places.
    auto cislo = [&](int& kam) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (arg != koniec && (arg->druh() == Arg::Druh::Int)) {
          kam = static_cast<int>((arg++)->int_hodnota());
        } else {
          out += "%!(BADWIDTH)";
        }
        return;
      }
      int n = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        n = (n < 0 ? 0 : n * 10) + (format[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten within int, however long
        // the digit run is.
        if (n > 1000000) n = 1000000;
        ++i;
      }
      kam = n;
    };
    cislo(sp.sirka);
    if (i < format.size() && format[i] == '.') {
      ++i;
      cislo(sp.presnost);
      // A bare point means precision zero, not "unspecified": %.f prints no decimals.
      if (sp.presnost < 0) sp.presnost = 0;
    }
    // The format can end after flags, width or precision, as in "%5"; DecodeRune must not be
    // called at the end.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // Decoding a whole rune keeps a non-ASCII verb from being split into stray bytes.
    auto [verb, dlzka] = DecodeRune(format, i);
    i += dlzka;
    // A percent sign uses up no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Pokyn holds a single char, so a non-ASCII verb becomes '?', which Formatuj sends to its
    // default branch.
    sp.verb = verb < 0x80 ? static_cast<char>(verb) : '?';
    if (arg == koniec) {
      out += "%!";
      AppendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    const Arg& a = *arg++;
    // Only the first real error is kept as the cause; an empty Error arrives as Nil and doesn't
    // count. The argument is still printed below, as with %v.
    if (verb == 'w' && pricina && !*pricina && a.druh() == Arg::Druh::Chyba) {
      *pricina = a.chyba();
    }
    Formatuj(out, sp, a);
  }
  // Also reached after a NOVERB break, so arguments left over at that point are listed too.
  if (arg != koniec) {
    out += "%!(EXTRA ";
    for (bool prvy = true; arg != koniec; ++arg, prvy = false) {
      if (!prvy) out += ", ";
      out += MenoTypu(*arg);
      out += '=';
      out += FormatV(*arg);
    }
    out += ')';
  }
  return out;
}

#ifndef _WIN32
// Created on the first call and kept for the life of the process. It covers character classes only
// and leaves the global locale alone. The result is null when neither name is installed, so the
// caller must check it.
locale_t UnicodeLokal() {
  static locale_t l = [] {
    locale_t x = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!x) x = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return x;
  }();
  return l;
}
#endif

}  // namespace

// The null cause pointer makes %w print like %v here.
std::string SprintfArgs(std::string_view format, std::initializer_list<Arg> args) {
  return Sformatuj(format, args, nullptr);
}

Error ErrorfArgs(std::string_view format, std::initializer_list<Arg> args) {
  // Stays empty when the format has no %w with an actual error.
  Error pricina;
  std::string text = Sformatuj(format, args, &pricina);
  return Error::Wrap(std::move(text), std::move(pricina));
}

// Requires i < s.size(). Truncated, overlong, surrogate and out-of-range sequences are reported as
// one bad byte, so decoding resumes at the very next byte. A genuine U+FFFD has length 3, which is
// how callers tell it from an error.
std::pair<char32_t, int> DecodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t zostava = s.size() - i;
  auto pokracovanie = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 could only encode ASCII the long way, so the range starts at C2. Bytes C4
  // 8D give (4 << 6) | 0x0D = U+010D.
  if (c >= 0xC2 && c <= 0xDF && zostava >= 2 && pokracovanie(i + 1)) {
    return {static_cast<char32_t>(((c & 0x1F) << 6) | (b(i + 1) & 0x3F)), 2};
  }
  if (c >= 0xE0 && c <= 0xEF && zostava >= 3 && pokracovanie(i + 1) && pokracovanie(i + 2)) {
    char32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // Below 0x800 a shorter encoding exists, and surrogates aren't characters; both fall through
    // to the error result.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && zostava >= 4 && pokracovanie(i + 1) && pokracovanie(i + 2) && pokracovanie(i + 3)) {
    char32_t r = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    // The lead byte alone isn't enough: F4 90 80 80 would decode to 0x110000, past the last code
    // point.
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {0xFFFD, 1};
}

// Writes valid UTF-8 for whatever r holds, replacing surrogates and too-large values by U+FFFD.
// U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsPrint(char32_t r) {
  if (r < 0x20) return false;
  if (r < 0x7F) return true;
  if (r <= 0x9F) return false;
  // Separators other than the ASCII space, format characters and private use are not
  // printable; the rest follows the C library's Unicode tables.
  static constexpr std::pair<char32_t, char32_t> kNie[] = {
      {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
      {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x1680, 0x1680}, {0x180E, 0x180E},
      {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000},
      {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE007F},
      {0xF0000, 0x10FFFF},
  };
  // Runs before the C library is asked, so these ranges are refused whatever its tables say.
  for (auto [od, po] : kNie) {
    if (r >= od && r <= po) return false;
  }
#ifdef _WIN32
  // Windows' wide characters are UTF-16 units: its classification reaches the BMP only.
  if (r > 0xFFFF) return true;
  return iswprint(static_cast<wint_t>(r)) != 0;
#else
  locale_t l = UnicodeLokal();
  // Without a UTF-8 locale, text stays readable instead of being escaped wholesale.
  if (!l) return true;
  return iswprint_l(static_cast<wint_t>(r), l) != 0;
#endif
}

// Valid printable text is copied as it is, while the rest becomes Go escapes. Invalid bytes are
// kept visible as \xNN, one at a time, so no input is dropped.
std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (n == 1 && r == 0xFFFD) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      i += 1;
      continue;
    }
    i += n;
    // Both characters are printable, so this test must come before IsPrint.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(i - n, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            out += kHex[(r >> 4) & 15];
            out += kHex[r & 15];
          } else if (r < 0x10000) {
            out += "\\u";
            // Takes four bits at a time from the top: U+200B gives 2, 0, 0, b.
            for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 15];
          } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 15];
          }
      }
    }
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  // Only the single quote and the backslash need escaping here; a double quote stays bare.
  if (r == '\'' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
  } else if (IsPrint(r)) {
    AppendRune(out, r);
  } else {
    std::string telo;
    AppendRune(telo, r);
    std::string q = Quote(telo);  // same escapes as a text, without the double quotes
    // Neither a double quote nor a backslash gets this far, so the middle of q is exactly the one
    // escape.
    out += q.substr(1, q.size() - 2);
  }
  out += '\'';
  return out;
}

std::string FormatG(double v) {
  std::string s;
  if (Nekonecne(v, s)) return s;
  // Both zeros compare equal to 0; only signbit tells them apart.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  Cifry c = NajkratsieCifry(v);
  std::string out = v < 0 ? "-" : "";
  // Plain notation covers exponents -4 to 5: 100000 has exponent 5 and stays plain, 1e6 becomes
  // 1e+06, 0.00001 becomes 1e-05.
  if (c.exp < -4 || c.exp >= 6) {
    out += c.cifry[0];
    if (c.cifry.size() > 1) {
      out += '.';
      out += c.cifry.substr(1);
    }
    out += Exponent(c.exp);
    return out;
  }
  // out already holds the minus, so only the magnitude is passed on.
  return out + FormatF(v < 0 ? -v : v, -1);
}

// A negative prec selects the shortest digits, which are then placed around the point by hand;
// otherwise to_chars rounds to prec decimals.
std::string FormatF(double v, int prec) {
  std::string s;
  if (Nekonecne(v, s)) return s;
  if (prec >= 0) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    return std::string(buf, r.ptr - buf);
  }
  // The shortest digits that read back, padded with zeros: 2^69 is 590295810358705700000.
  std::string out = std::signbit(v) ? "-" : "";
  if (v == 0) return out + "0";
  Cifry c = NajkratsieCifry(v);
  int bodka = c.exp + 1;  // digits before the decimal point
  // 0.000123 has digits "123" and exponent -4, so bodka is -3 and three zeros follow "0.".
  if (bodka <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-bodka), '0');
    out += c.cifry;
  } else if (bodka >= static_cast<int>(c.cifry.size())) {
    out += c.cifry;
    out.append(static_cast<size_t>(bodka) - c.cifry.size(), '0');
  } else {
    // The point falls inside the digits: -12.5 has "125" and bodka 2, giving "-12", ".", "5".
    out += c.cifry.substr(0, static_cast<size_t>(bodka));
    out += '.';
    out += c.cifry.substr(static_cast<size_t>(bodka));
  }
  return out;
}

std::string FormatE(double v) {
  std::string s;
  if (Nekonecne(v, s)) return s;
  if (v == 0) return std::signbit(v) ? "-0e+00" : "0e+00";
  Cifry c = NajkratsieCifry(v);
  std::string out = v < 0 ? "-" : "";
  out += c.cifry[0];
  // A single digit takes no point: 1e+06, but 1.5e+06.
  if (c.cifry.size() > 1) {
    out += '.';
    out += c.cifry.substr(1);
  }
  return out + Exponent(c.exp);
}

namespace {

// Go's fmtFrac: v/10^prec as "N.fff" with trailing zeros (and a bare point) dropped.
std::string Zlomok(unsigned long long v, int prec, unsigned long long& zvysok) {
  std::string frac;
  bool tlac = false;
  // Digits come from the low end and go in at the front; tlac starts at the first nonzero one, so
  // zeros inside the fraction survive. 1500 with prec 3 skips two zeros, keeps 5, and leaves 1 as
  // the whole part.
  for (int i = 0; i < prec; ++i) {
    int d = static_cast<int>(v % 10);
    tlac = tlac || d != 0;
    if (tlac) frac.insert(frac.begin(), static_cast<char>('0' + d));
    v /= 10;
  }
  zvysok = v;
  return tlac ? "." + frac : "";
}

}  // namespace

// Below one second a single unit with a fraction is used; from there on, hours, minutes and
// seconds. The sign is added last, on the finished text.
std::string FormatDuration(std::chrono::nanoseconds d) {
  long long n = d.count();
  if (n == 0) return "0s";
  bool zaporne = n < 0;
  unsigned long long u = zaporne ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string out;
  if (u < 1000000000ULL) {
    unsigned long long cele;
    std::string frac;
    const char* jednotka;
    if (u < 1000) {
      cele = u;
      jednotka = "ns";
    } else if (u < 1000000) {
      frac = Zlomok(u, 3, cele);
      jednotka = "µs";
    } else {
      frac = Zlomok(u, 6, cele);
      jednotka = "ms";
    }
    out = std::to_string(cele) + frac + jednotka;
  } else {
    unsigned long long sekundy;
    std::string frac = Zlomok(u, 9, sekundy);
    // Built from the right: 3723.005 s gives "3.005s", then 62 minutes give "2m" in front, then
    // "1h".
    out = std::to_string(sekundy % 60) + frac + "s";
    unsigned long long minuty = sekundy / 60;
    // Larger units appear only when reached, but smaller ones stay even at zero, as in 1h0m0s.
    // Hours aren't folded into days.
    if (minuty > 0) {
      out = std::to_string(minuty % 60) + "m" + out;
      unsigned long long hodiny = minuty / 60;
      if (hodiny > 0) out = std::to_string(hodiny) + "h" + out;
    }
  }
  return zaporne ? "-" + out : out;
}

// Gives the plain text without width, precision or quotes; a Rune prints as its number. Maps and
// lists arrive as Text, already rendered when the Arg was built.
std::string FormatV(const Arg& a) {
  switch (a.druh()) {
    case Arg::Druh::Nil: return "<nil>";
    case Arg::Druh::Text: return std::string(a.text());
    case Arg::Druh::Int:
    case Arg::Druh::Rune: return std::to_string(a.int_hodnota());
    case Arg::Druh::Uint: return std::to_string(a.uint_hodnota());
    case Arg::Druh::Real: return FormatG(a.real_hodnota());
    case Arg::Druh::Bool: return a.int_hodnota() ? "true" : "false";
    case Arg::Druh::Chyba: return a.chyba().Text();
  }
  return {};
}

}  // namespace zaklad
