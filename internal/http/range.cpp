/*
 * Turns the value of a Range header into start and length pairs, and a pair back into
 * Content-Range text. ParseRange takes the comma-separated items in order: a malformed one ends it
 * with ErrInvalidRange, one starting past the end is only noted, and ErrNoOverlap follows if
 * nothing usable remains.
 */
#include "internal/http/range.hpp"

#include <limits>

#include "internal/http/token.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

const Error ErrNoOverlap = Error::New("invalid range: failed to overlap");
const Error ErrInvalidRange = Error::New("invalid range");

namespace {

// strconv.ParseInt(s, 10, 64): an optional sign and at least one digit, nothing else.
bool ParseInt(std::string_view s, int64_t& v) {
  bool zaporne = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    zaporne = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t u = 0;
  // A negative number may reach 2^63, one more than a positive one.
  const uint64_t hranica = zaporne ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests u * 10 + d against the limit without overflowing: for a positive number, u =
    // 922337203685477580 may take a 7 but not an 8.
    if (u > (hranica - d) / 10) return false;
    u = u * 10 + d;
  }
  // Negating while unsigned also handles 2^63, which has no positive int64_t.
  v = zaporne ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

}  // namespace

std::string Rozsah::ContentRange(int64_t size) const {
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(size);
}

Vysledok<std::vector<Rozsah>> ParseRange(std::string_view s, int64_t size) {
  std::vector<Rozsah> rozsahy;
  if (s.empty()) return rozsahy;
  constexpr std::string_view kBytes = "bytes=";
  if (!s.starts_with(kBytes)) return Zle(ErrInvalidRange);
  s.remove_prefix(kBytes.size());
  bool mimo = false;
  while (true) {
    size_t ciarka = s.find(',');
    std::string_view ra = Orez(s.substr(0, ciarka));
    // Empty items are skipped, so "bytes=,0-4," holds one range.
    if (!ra.empty()) {
      size_t pomlcka = ra.find('-');
      if (pomlcka == std::string_view::npos) return Zle(ErrInvalidRange);
      std::string_view zac = Orez(ra.substr(0, pomlcka)), kon = Orez(ra.substr(pomlcka + 1));
      Rozsah r;
      bool pridaj = true;
      if (zac.empty()) {
        // "-n": the last n bytes.
        int64_t n = 0;
        // The check for '-' refuses "--0", which ParseInt would read as zero.
        if (kon.empty() || kon[0] == '-' || !ParseInt(kon, n) || n < 0) return Zle(ErrInvalidRange);
        // With size 100, "-30" gives start 70 and length 30; "-500" gives the whole body.
        if (n > size) n = size;
        r.start = size - n;
        r.length = size - r.start;
      } else {
        int64_t i = 0;
        if (!ParseInt(zac, i) || i < 0) return Zle(ErrInvalidRange);
        if (i >= size) {
          mimo = true;
          pridaj = false;
        } else {
          r.start = i;
          if (kon.empty()) {
            r.length = size - r.start;
          } else {
            int64_t j = 0;
            if (!ParseInt(kon, j) || r.start > j) return Zle(ErrInvalidRange);
            // Ends are inclusive: with size 100, "90-200" becomes 90 to 99, length 10.
            if (j >= size) j = size - 1;
            r.length = j - r.start + 1;
          }
        }
      }
      if (pridaj) rozsahy.push_back(r);
    }
    if (ciarka == std::string_view::npos) break;
    s.remove_prefix(ciarka + 1);
  }
  // One usable range is enough: with size 100, "0-4,500-" returns just the first.
  if (mimo && rozsahy.empty()) return Zle(ErrNoOverlap);
  return rozsahy;
}

}  // namespace http::detail
