/*
 * Turns IP literals into one 16-byte form and back. ParseIP takes text with a colon as IPv6 and
 * the rest as dotted IPv4, whose four bytes go behind the mapped prefix. The class checks and
 * String therefore ask JeV4 first and then read only bytes 12 to 15, so a mapped literal and its
 * dotted form behave alike.
 */
#include "internal/zaklad/ip.hpp"

#include <algorithm>

namespace zaklad {
namespace {

constexpr std::array<uint8_t, 12> kV4Predpona = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Reads a dotted IPv4 into out[0..3]; the whole text must be the address.
bool ParseV4(std::string_view s, uint8_t* out) {
  int n = 0;
  size_t i = 0;
  while (n < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    size_t zac = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      // Checked after each digit, so a long run of digits cannot overflow v.
      if (v > 255) return false;
      ++i;
    }
    // A lone "0" passes, while "01" and "00" are refused.
    if (i - zac > 1 && s[zac] == '0') return false;
    out[n++] = static_cast<uint8_t>(v);
    if (n < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseV6(std::string_view s, std::array<uint8_t, 16>& out) {
  // Byte position in out where "::" stood, or -1 while none was seen.
  int elipsa = -1;
  size_t i = 0;
  int n = 0;  // bytes filled
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    elipsa = 0;
    i = 2;
    if (i == s.size()) {
      out.fill(0);
      return true;
    }
  }
  while (i < s.size()) {
    size_t zac = i;
    int v = 0;
    int cifier = 0;
    while (i < s.size() && Hex(s[i]) >= 0) {
      v = v * 16 + Hex(s[i]);
      ++i;
      if (++cifier > 4) return false;
    }
    if (cifier == 0) return false;
    if (i < s.size() && s[i] == '.') {
      // An IPv4 tail fills the last four bytes.
      if (elipsa < 0 && n != 12) return false;
      if (n + 4 > 16) return false;
      // The digits before the dot were read as hex, so the tail is read again from zac, and it
      // must reach the end of the text.
      if (!ParseV4(s.substr(zac), out.data() + n)) return false;
      n += 4;
      i = s.size();
      break;
    }
    if (n + 2 > 16) return false;
    out[n] = static_cast<uint8_t>(v >> 8);
    out[n + 1] = static_cast<uint8_t>(v);
    n += 2;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (elipsa >= 0) return false;
      elipsa = n;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      // A single colon at the end, as in "1:", is refused; "1::" has already left the loop above.
      return false;
    }
  }
  if (n < 16) {
    if (elipsa < 0) return false;
    int posun = 16 - n;
    // Moves the groups after "::" to the end and zeroes the gap. For "fe80::1:2", n is 6, elipsa 2
    // and posun 10: bytes 2 to 5 go to 12 to 15, then 2 to 11 become 0. Going from the top down
    // keeps overlapping bytes from being overwritten before they are copied.
    for (int k = n - 1; k >= elipsa; --k) out[k + posun] = out[k];
    for (int k = elipsa; k < elipsa + posun; ++k) out[k] = 0;
  } else if (elipsa >= 0 && elipsa != 16) {
    // "::" must stand for at least one group.
    return false;
  }
  return true;
}

}  // namespace

bool IP::JeV4() const { return std::equal(kV4Predpona.begin(), kV4Predpona.end(), b.begin()); }

bool IP::JeLoopback() const {
  if (JeV4()) return b[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (b[i]) return false;
  }
  return b[15] == 1;
}

bool IP::JeLinkLocalUnicast() const {
  if (JeV4()) return b[12] == 169 && b[13] == 254;
  // The mask keeps the top two bits of the second byte, which makes the prefix ten bits long: fe80
  // to febf.
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

std::string IP::String() const {
  if (JeV4()) {
    return std::to_string(b[12]) + "." + std::to_string(b[13]) + "." + std::to_string(b[14]) + "." +
           std::to_string(b[15]);
  }
  // The longest run of two or more zero groups becomes "::" (the first when tied).
  int best = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (b[2 * i] == 0 && b[2 * i + 1] == 0) {
      int j = i;
      while (j < 8 && b[2 * j] == 0 && b[2 * j + 1] == 0) ++j;
      if (j - i > bestLen && j - i >= 2) {
        best = i;
        bestLen = j - i;
      }
      i = j;
    } else {
      ++i;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      s += "::";
      // The loop's own ++i steps over the last group of the run.
      i += bestLen - 1;
      continue;
    }
    if (!s.empty() && s.back() != ':') s += ':';
    unsigned v = (b[2 * i] << 8) | b[2 * i + 1];
    bool tlac = false;
    for (int sh = 12; sh >= 0; sh -= 4) {
      unsigned d = (v >> sh) & 15;
      // Skips leading zeros but keeps the last digit: 0x0db8 gives "db8" and a zero group gives
      // "0".
      if (d || tlac || sh == 0) {
        s += kHex[d];
        tlac = true;
      }
    }
  }
  return s;
}

std::optional<IP> ParseIP(std::string_view s) {
  IP ip;
  if (s.find(':') == std::string_view::npos) {
    std::copy(kV4Predpona.begin(), kV4Predpona.end(), ip.b.begin());
    if (!ParseV4(s, ip.b.data() + 12)) return std::nullopt;
    return ip;
  }
  if (!ParseV6(s, ip.b)) return std::nullopt;
  return ip;
}

}  // namespace zaklad
