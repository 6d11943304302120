// Small pieces of HTTP syntax shared by the parser, the response writer and the header
// type: tokens, canonical header keys, white space trimming, token lists. Internal.
#pragma once

#include <string>
#include <string_view>

namespace http::detail {

// tchar: "!#$%&'*+-.^_`|~", digits and letters.
inline bool JeTokenZnak(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

inline bool JeToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!JeTokenZnak(c)) return false;
  }
  return true;
}

// textproto.CanonicalMIMEHeaderKey in place: a key that is not a token stays as it is.
inline void Kanonizuj(std::string& s) {
  if (!JeToken(s)) return;
  bool velke = true;
  for (char& c : s) {
    if (velke && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!velke && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    velke = c == '-';
  }
}

// textproto.TrimString: ASCII space, tab, CR and LF off both ends.
inline std::string_view Orez(std::string_view s) {
  auto medzera = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && medzera(s.front())) s.remove_prefix(1);
  while (!s.empty() && medzera(s.back())) s.remove_suffix(1);
  return s;
}

inline bool RovnakeBezVelkosti(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Go's hasToken: whether the comma/space separated list v holds token (any case).
inline bool MaToken(std::string_view v, std::string_view token) {
  if (token.size() > v.size() || token.empty()) return false;
  auto oddelovac = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  for (size_t i = 0; i + token.size() <= v.size(); ++i) {
    if (i > 0 && !oddelovac(v[i - 1])) continue;
    if (!RovnakeBezVelkosti(v.substr(i, token.size()), token)) continue;
    size_t za = i + token.size();
    if (za == v.size() || oddelovac(v[za])) return true;
  }
  return false;
}

}  // namespace http::detail
