/*
 * Writes and reads HTTP dates with fixed English names. FormatHttpDate splits a time point into a
 * day and a time of day and prints a single layout. ParseHttpDate tries three layouts in turn,
 * each with a new Citac that consumes the text from the left; a step that does not fit returns
 * false and ends the && chain. Zloz then checks the ranges and builds the time point.
 */
#include <array>
#include <charconv>
#include <chrono>

#include "internal/http/http.hpp"

namespace http {
namespace {

using namespace std::chrono;

// Sunday must come first, since weekday::c_encoding numbers it 0. Names are whole because the
// second layout spells them out; the others use the first three letters.
constexpr std::array<std::string_view, 7> kDni = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMesiace = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool RovnakeBezVelkosti(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, M (0x4D) into m (0x6D). The
    // names compared with hold only letters, so no other character can match.
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// A reader of one date text in the manner of Go's time.Parse for a fixed layout.
class Citac {
 public:
  explicit Citac(std::string_view s) : s_(s) {}

  bool Text(std::string_view t) {
    // Compares exactly, case included, and consumes nothing on a mismatch, so a caller may ignore
    // the result for optional text.
    if (!s_.starts_with(t)) return false;
    s_.remove_prefix(t.size());
    return true;
  }
  // A day name, three letters or the whole name; any case, not checked against the date.
  bool Den(bool cely) {
    for (auto d : kDni) {
      // With three letters, "Monday" leaves "day" behind, and the ", " expected next then rejects
      // the layout.
      std::string_view meno = cely ? d : d.substr(0, 3);
      if (s_.size() >= meno.size() && RovnakeBezVelkosti(s_.substr(0, meno.size()), meno)) {
        s_.remove_prefix(meno.size());
        return true;
      }
    }
    return false;
  }
  bool Mesiac(unsigned& m) {
    for (unsigned i = 0; i < kMesiace.size(); ++i) {
      if (s_.size() >= 3 && RovnakeBezVelkosti(s_.substr(0, 3), kMesiace[i])) {
        s_.remove_prefix(3);
        m = i + 1;
        return true;
      }
    }
    return false;
  }
  // Exactly n digits, or (pevne false) one or two.
  bool Cislo(int& v, size_t n, bool pevne = true) {
    size_t i = 0;
    while (i < s_.size() && i < n && s_[i] >= '0' && s_[i] <= '9') ++i;
    // Digits past n stay in the text for the next step to reject. With n = 2, "2 " passes only
    // when pevne is false.
    if (i == 0 || (pevne && i != n)) return false;
    std::from_chars(s_.data(), s_.data() + i, v);
    s_.remove_prefix(i);
    return true;
  }
  // A fraction of a second after the seconds, which Go accepts though the layout has none.
  void Zlomok() {
    // The separator is taken only when a digit follows; a lone dot stays and makes the next step
    // fail.
    if (s_.size() >= 2 && (s_[0] == '.' || s_[0] == ',') && s_[1] >= '0' && s_[1] <= '9') {
      s_.remove_prefix(1);
      while (!s_.empty() && s_[0] >= '0' && s_[0] <= '9') s_.remove_prefix(1);
    }
  }
  bool Zona() {
    size_t i = 0;
    while (i < s_.size() && s_[i] >= 'A' && s_[i] <= 'Z') ++i;
    // The whole run of capitals is measured first, so six of them are refused rather than cut to
    // five.
    if (i < 3 || i > 5) return false;
    s_.remove_prefix(i);
    return true;
  }
  bool Koniec() const { return s_.empty(); }

 private:
  std::string_view s_;
};

std::optional<system_clock::time_point> Zloz(int rok, unsigned mesiac, int den, int h, int m, int s) {
  // A second of 60 is refused too. den is checked before its cast to unsigned, and ymd.ok() below
  // catches days the month lacks, such as 31 February.
  if (h > 23 || m > 59 || s > 59 || den < 1) return std::nullopt;
  year_month_day ymd{year{rok}, month{mesiac}, day{static_cast<unsigned>(den)}};
  if (!ymd.ok()) return std::nullopt;
  return time_point_cast<system_clock::duration>(sys_days{ymd} + hours{h} + minutes{m} + seconds{s});
}

}  // namespace

std::string FormatHttpDate(system_clock::time_point t) {
  // floor rounds towards the past, so times before 1970 work too: one second before the epoch
  // gives the previous day and 23:59:59, not a negative time.
  auto sekundy = floor<seconds>(t);
  auto dni = floor<days>(sekundy);
  year_month_day ymd{dni};
  hh_mm_ss cas{sekundy - dni};
  weekday wd{dni};
  char buf[40];
  std::string_view den = kDni[wd.c_encoding()].substr(0, 3);
  std::string_view mesiac = kMesiace[static_cast<unsigned>(ymd.month()) - 1];
  // den.data() still points at the whole name, so the .3 precision is what prints "Mon" and not
  // "Monday".
  int n = std::snprintf(buf, sizeof buf, "%.3s, %02u %.3s %04d %02d:%02d:%02d GMT", den.data(),
                        static_cast<unsigned>(ymd.day()), mesiac.data(), static_cast<int>(ymd.year()),
                        static_cast<int>(cas.hours().count()), static_cast<int>(cas.minutes().count()),
                        static_cast<int>(cas.seconds().count()));
  return std::string(buf, static_cast<size_t>(n));
}

std::optional<system_clock::time_point> ParseHttpDate(std::string_view s) {
  int rok = 0, den = 0, h = 0, m = 0, sek = 0;
  unsigned mesiac = 0;
  {  // Mon, 02 Jan 2006 15:04:05 GMT
    // Starts again from the whole text. Numbers left by a failed layout do no harm, as a layout
    // that fits sets all six.
    Citac c(s);
    if (c.Den(false) && c.Text(", ") && c.Cislo(den, 2) && c.Text(" ") && c.Mesiac(mesiac) && c.Text(" ") &&
        c.Cislo(rok, 4) && c.Text(" ") && c.Cislo(h, 2, false) && c.Text(":") && c.Cislo(m, 2) && c.Text(":") &&
        c.Cislo(sek, 2)) {
      c.Zlomok();
      // Once a layout fits, the answer of Zloz is final: an impossible date returns nullopt
      // without trying the other layouts.
      if (c.Text(" GMT") && c.Koniec()) return Zloz(rok, mesiac, den, h, m, sek);
    }
  }
  {  // Monday, 02-Jan-06 15:04:05 MST
    Citac c(s);
    if (c.Den(true) && c.Text(", ") && c.Cislo(den, 2) && c.Text("-") && c.Mesiac(mesiac) && c.Text("-") &&
        c.Cislo(rok, 2) && c.Text(" ") && c.Cislo(h, 2, false) && c.Text(":") && c.Cislo(m, 2) && c.Text(":") &&
        c.Cislo(sek, 2)) {
      c.Zlomok();
      // Two-digit years from 69 belong to the 1900s, lower ones to the 2000s: 94 gives 1994, 06
      // gives 2006.
      if (c.Text(" ") && c.Zona() && c.Koniec()) return Zloz(rok + (rok >= 69 ? 1900 : 2000), mesiac, den, h, m, sek);
    }
  }
  {  // Mon Jan _2 15:04:05 2006
    Citac c(s);
    if (c.Den(false) && c.Text(" ") && c.Mesiac(mesiac) && c.Text(" ")) {
      // The second space is optional, so both "Jan  2" and "Jan 2" are read.
      c.Text(" ");
      if (c.Cislo(den, 2, false) && c.Text(" ") && c.Cislo(h, 2, false) && c.Text(":") && c.Cislo(m, 2) &&
          c.Text(":") && c.Cislo(sek, 2)) {
        c.Zlomok();
        if (c.Text(" ") && c.Cislo(rok, 4) && c.Koniec()) return Zloz(rok, mesiac, den, h, m, sek);
      }
    }
  }
  return std::nullopt;
}

}  // namespace http
