// Go-style formatting: the verbs our messages are written with.
//
//   Sprintf("nedá sa otvoriť port: %w", err)
//   Errorf("%s je %s, nie zákazka", meno, popis)   // %w keeps its argument as the cause
//
// Verbs: %s %d %v %w %q %g %x %X %f with flags "-", "0", "+", " ", a width and a
// precision (%08x, %.120s counts runes, %.1f). %% is a percent sign. A missing argument
// prints %!v(MISSING), a surplus one %!(EXTRA ...), as Go does.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// One formatting argument. Built implicitly from the usual types; maps and lists are
// turned into their %v text at once (Go's map[k:v] with sorted keys, [a b]).
class Arg {
 public:
  enum class Druh { Nil, Text, Int, Uint, Real, Bool, Chyba, Rune };

  Arg(std::nullptr_t) : druh_(Druh::Nil) {}
  Arg(std::string_view s) : druh_(Druh::Text), text_(s) {}
  Arg(const std::string& s) : druh_(Druh::Text), text_(s) {}
  Arg(const char* s) : druh_(Druh::Text), text_(s ? s : "") {}
  Arg(bool b) : druh_(Druh::Bool), int_(b) {}
  Arg(int v) : druh_(Druh::Int), int_(v) {}
  Arg(long v) : druh_(Druh::Int), int_(v) {}
  Arg(long long v) : druh_(Druh::Int), int_(v) {}
  Arg(unsigned v) : druh_(Druh::Uint), uint_(v) {}
  Arg(unsigned long v) : druh_(Druh::Uint), uint_(v) {}
  Arg(unsigned long long v) : druh_(Druh::Uint), uint_(v) {}
  Arg(double v) : druh_(Druh::Real), real_(v) {}
  Arg(float v) : druh_(Druh::Real), real_(v) {}
  Arg(const Error& e) : druh_(e ? Druh::Chyba : Druh::Nil), chyba_(e) {}
  // A rune or byte for %q ('x') and %c; %d prints its code.
  static Arg Rune(char32_t r) {
    Arg a(0);
    a.druh_ = Druh::Rune;
    a.int_ = r;
    return a;
  }
  // A value that already is its %v text (maps, lists, durations).
  static Arg Hotovy(std::string text) {
    Arg a{std::string_view{}};
    a.vlastny_ = std::move(text);
    a.text_ = a.vlastny_;
    return a;
  }
  template <class K, class V>
  Arg(const std::map<K, V>& m);
  template <class V>
  Arg(const std::vector<V>& v);

  Druh druh() const { return druh_; }
  std::string_view text() const { return text_; }
  long long int_hodnota() const { return int_; }
  unsigned long long uint_hodnota() const { return uint_; }
  double real_hodnota() const { return real_; }
  const Error& chyba() const { return chyba_; }

  Arg(const Arg& o) { *this = o; }
  Arg& operator=(const Arg& o) {
    druh_ = o.druh_;
    int_ = o.int_;
    uint_ = o.uint_;
    real_ = o.real_;
    chyba_ = o.chyba_;
    vlastny_ = o.vlastny_;
    text_ = o.vlastny_.empty() ? o.text_ : std::string_view(vlastny_);
    return *this;
  }

 private:
  Druh druh_;
  std::string_view text_;
  long long int_ = 0;
  unsigned long long uint_ = 0;
  double real_ = 0;
  Error chyba_;
  std::string vlastny_;
};

std::string SprintfArgs(std::string_view format, std::initializer_list<Arg> args);
Error ErrorfArgs(std::string_view format, std::initializer_list<Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... a) {
  return SprintfArgs(format, {Arg(a)...});
}

// fmt.Errorf: the text of Sprintf; the first %w argument becomes the cause.
template <class... A>
Error Errorf(std::string_view format, const A&... a) {
  return ErrorfArgs(format, {Arg(a)...});
}

// strconv.Quote.
std::string Quote(std::string_view s);
// strconv.QuoteRune: '!' , '\n', '\x00'.
std::string QuoteRune(char32_t r);
// %g / %v of a double: shortest form that reads back, exponent from 1e-4 / 1e6 on.
std::string FormatG(double v);
// strconv.FormatFloat(v, 'f', prec, 64); prec -1 is the shortest form.
std::string FormatF(double v, int prec);
// strconv.FormatFloat(v, 'e', -1, 64) in Go's form: 1e+06, 1.5e-07.
std::string FormatE(double v);
// time.Duration.String: 0s, 100ns, 1.5µs, 250ms, 1m30s, 1h0m0s.
std::string FormatDuration(std::chrono::nanoseconds d);
// %v of a plain value, used for maps and lists.
std::string FormatV(const Arg& a);

// Decodes one UTF-8 rune at s[i]: the rune (U+FFFD for an invalid byte) and its length
// (1 for an invalid byte).
std::pair<char32_t, int> DecodeRune(std::string_view s, size_t i);
void AppendRune(std::string& out, char32_t r);
// unicode.IsPrint (Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols,
// and the ASCII space).
bool IsPrint(char32_t r);

template <class K, class V>
Arg::Arg(const std::map<K, V>& m) : Arg(Hotovy("")) {
  std::string s = "map[";
  bool prvy = true;
  for (const auto& [k, v] : m) {
    if (!prvy) s += ' ';
    prvy = false;
    s += FormatV(Arg(k));
    s += ':';
    s += FormatV(Arg(v));
  }
  s += ']';
  *this = Hotovy(std::move(s));
}

template <class V>
Arg::Arg(const std::vector<V>& v) : Arg(Hotovy("")) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ' ';
    s += FormatV(Arg(v[i]));
  }
  s += ']';
  *this = Hotovy(std::move(s));
}

}  // namespace zaklad
