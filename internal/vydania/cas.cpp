#include <chrono>
#include <cstdio>

#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/zoznam.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/text.hpp"

namespace vydania {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kDen = 86400;

// Days from 0001-01-01, where the zero time lies.
int64_t dniOdPociatku(int rok, unsigned mesiac, unsigned den) {
  static const sys_days kPociatok = year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}};
  sys_days d = year_month_day{std::chrono::year{rok}, std::chrono::month{mesiac}, std::chrono::day{den}};
  return (d - kPociatok).count();
}

struct Rozlozeny {
  int rok;
  unsigned mesiac, den, hodina, minuta, sekunda;
};

Rozlozeny rozloz(const Cas& c) {
  int64_t dni = c.sekundy >= 0 ? c.sekundy / kDen : -((-c.sekundy + kDen - 1) / kDen);
  int64_t zvysok = c.sekundy - dni * kDen;
  static const sys_days kPociatok = year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}};
  year_month_day ymd{kPociatok + days{dni}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          static_cast<unsigned>(zvysok / 3600), static_cast<unsigned>(zvysok / 60 % 60),
          static_cast<unsigned>(zvysok % 60)};
}

// n decimal digits at s[od]; -1 when one is not a digit.
int cislo(std::string_view s, size_t od, size_t n) {
  int v = 0;
  for (size_t i = od; i < od + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool jeCislica(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm), with the calendar's ranges.
std::optional<Cas> rfc3339(std::string_view s) {
  if (s.size() < 20) return std::nullopt;
  int rok = cislo(s, 0, 4), mesiac = cislo(s, 5, 2), den = cislo(s, 8, 2);
  int hodina = cislo(s, 11, 2), minuta = cislo(s, 14, 2), sekunda = cislo(s, 17, 2);
  if (rok < 0 || mesiac < 1 || mesiac > 12 || den < 1 || hodina < 0 || hodina > 23 || minuta < 0 || minuta > 59 ||
      sekunda < 0 || sekunda > 59) {
    return std::nullopt;
  }
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  year_month_day ymd{std::chrono::year{rok}, std::chrono::month{static_cast<unsigned>(mesiac)},
                     std::chrono::day{static_cast<unsigned>(den)}};
  if (!ymd.ok()) return std::nullopt;

  size_t i = 19;
  int32_t nanos = 0;
  if (s[i] == '.' && jeCislica(s, i + 1)) {
    ++i;
    int miest = 0;
    // Digits beyond the ninth are below a nanosecond and dropped.
    for (; jeCislica(s, i); ++i) {
      if (miest < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++miest;
      }
    }
    for (; miest < 9; ++miest) nanos *= 10;
  }

  int64_t posun = 0;
  std::string_view zona = s.substr(i);
  if (zona != "Z") {
    if (zona.size() != 6 || (zona[0] != '+' && zona[0] != '-') || zona[3] != ':') return std::nullopt;
    int hh = cislo(zona, 1, 2), mm = cislo(zona, 4, 2);
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59) return std::nullopt;
    posun = (hh * 60 + mm) * 60;
    if (zona[0] == '-') posun = -posun;
  }

  Cas c;
  c.sekundy = dniOdPociatku(rok, static_cast<unsigned>(mesiac), static_cast<unsigned>(den)) * kDen +
              hodina * 3600 + minuta * 60 + sekunda - posun;
  c.nanosekundy = nanos;
  // A time outside years 0..9999 in UTC could not be written back as RFC 3339.
  if (c.sekundy < dniOdPociatku(0, 1, 1) * kDen || c.sekundy >= dniOdPociatku(10000, 1, 1) * kDen) return std::nullopt;
  return c;
}

}  // namespace

std::string Cas::RFC3339() const {
  Rozlozeny r = rozloz(*this);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u", r.rok, r.mesiac, r.den, r.hodina, r.minuta,
                        r.sekunda);
  std::string out(buf, static_cast<size_t>(n));
  if (nanosekundy != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", nanosekundy);
    std::string zlomok = buf;
    while (zlomok.back() == '0') zlomok.pop_back();
    out += zlomok;
  }
  out += 'Z';
  return out;
}

std::string Cas::Kratko() const {
  Rozlozeny r = rozloz(*this);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u UTC", r.rok, r.mesiac, r.den, r.hodina, r.minuta);
  return std::string(buf, static_cast<size_t>(n));
}

zaklad::Vysledok<Cas> CasZoznamu(std::string_view text) {
  std::string_view s = zaklad::OrezMedzery(text);
  if (s.empty()) return Cas{};
  if (auto c = rfc3339(s)) return *c;
  return zaklad::Zle(zaklad::Errorf("zoznam vydaní má neplatný čas %q (čakám RFC 3339)", text));
}

}  // namespace vydania
