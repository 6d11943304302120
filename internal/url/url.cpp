/*
 * Parses and escapes URLs with the results and error texts of Go's net/url, and also cleans paths
 * and splits host:port pairs. ParseURL and ParseRequestURI share Parse, which peels off the
 * scheme, query and authority in that order and decodes what is left as the path. Decoding and
 * encoding go through Unescape and Escape, whose Rezim says which part of a URL the text belongs
 * to and so which characters are special. Parse fills the URL as it goes, and the public functions
 * discard it when an error comes back.
 */
#include "internal/url/url.hpp"

#include <cctype>

#include "internal/zaklad/format.hpp"

namespace url {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Quote;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

enum class Rezim { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool JeHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Letters and digits pass in each mode. Host and Zone are settled by the first switch and the four
// marks "-_.~"; for them '/', '?' and '@' fall through to true. What no case lists, such as a
// space, '%' or a byte from 0x80 up, has to be escaped.
bool MusiEscapovat(unsigned char c, Rezim rezim) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (rezim == Rezim::Host || rezim == Rezim::Zone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (rezim) {
        case Rezim::Path:
          return c == '?';
        case Rezim::PathSegment:
          // '/' would start a new segment, and ';' and ',' may separate parameters within one.
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Rezim::UserPassword:
          // '@' ends the user information and ':' parts the name from the password, so neither may
          // stand bare inside them.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Rezim::QueryComponent:
          return true;
        case Rezim::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (rezim == Rezim::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

Error EscapeError(std::string_view s) { return Error::New("invalid URL escape " + Quote(s)); }

// Works in two passes: the first checks each escape and counts them, the second decodes. Since the
// first has refused incomplete escapes, the second can read the two digits after a '%' without
// checking.
Vysledok<std::string> Unescape(std::string_view s, Rezim rezim) {
  size_t pocet = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      ++pocet;
      if (i + 2 >= s.size() || !JeHex(s[i + 1]) || !JeHex(s[i + 2])) {
        // substr clips at the end of the text, so a cut-off escape such as "%4" is quoted as it
        // stands.
        return Zle(EscapeError(s.substr(i, 3)));
      }
      std::string_view esc = s.substr(i, 3);
      // A first digit below 8 means an ASCII byte, which a host must write plainly: "%41" is
      // refused, "%C3" passes, and "%25" is the one exception.
      if (rezim == Rezim::Host && Unhex(s[i + 1]) < 8 && esc != "%25") return Zle(EscapeError(esc));
      if (rezim == Rezim::Zone) {
        auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        // In a zone an escape may stand for '%', a space or a character a host may hold bare.
        // "%41" is thus accepted here, while "%2F" is refused.
        if (esc != "%25" && v != ' ' && MusiEscapovat(v, Rezim::Host)) return Zle(EscapeError(esc));
      }
      i += 3;
    } else {
      auto u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up are let through bare, so a host may hold UTF-8 text.
      if ((rezim == Rezim::Host || rezim == Rezim::Zone) && u < 0x80 && MusiEscapovat(u, rezim)) {
        return Zle(Error::New("invalid character " + Quote(s.substr(i, 1)) + " in host name"));
      }
      ++i;
    }
  }
  std::string out;
  // Nothing to decode, so the text is copied whole. In a query a '+' also needs the second pass,
  // as it stands for a space.
  if (pocet == 0 && (rezim != Rezim::QueryComponent || s.find('+') == std::string_view::npos)) {
    out.assign(s);
    return out;
  }
  // Each escape shrinks from three bytes to one: "a%20b" needs 5 - 2 = 3.
  out.reserve(s.size() - 2 * pocet);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else if (c == '+' && rezim == Rezim::QueryComponent) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. "a b/" gives
// "a+b%2F" as a query component and "a%20b%2F" as a path segment.
std::string Escape(std::string_view s, Rezim rezim) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // The unsigned value matters for the table below: a negative char shifted right would index
    // before kHex.
    auto u = static_cast<unsigned char>(c);
    if (!MusiEscapovat(u, rezim)) {
      out += c;
    } else if (c == ' ' && rezim == Rezim::QueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Takes the colon along with the port: "", ":" and ":80" pass, "80" and ":8a" do not. The number's
// range is not checked.
bool PlatnyVolitelnyPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The host part without user information: a name, an IPv4 or a bracketed IPv6 literal
// (with a zone after "%25"), and an optional numeric port.
Vysledok<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Zle(Error::New("missing ']' in host"));
    std::string_view port = host.substr(i + 1);
    if (!PlatnyVolitelnyPort(port)) return Zle(Error::New("invalid port " + Quote(port) + " after host"));
    size_t zona = host.substr(0, i).find("%25");
    // The zone has looser rules than the address, so the literal is decoded in three parts.
    // "[fe80::1%25en0]:80" splits into "[fe80::1", "%25en0" and "]:80" and comes out as
    // "[fe80::1%en0]:80".
    if (zona != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zona), Rezim::Host);
      if (!h1) return h1;
      auto h2 = Unescape(host.substr(zona, i - zona), Rezim::Zone);
      if (!h2) return h2;
      auto h3 = Unescape(host.substr(i), Rezim::Host);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view port = host.substr(i);
    if (!PlatnyVolitelnyPort(port)) return Zle(Error::New("invalid port " + Quote(port) + " after host"));
  }
  return Unescape(host, Rezim::Host);
}

bool PlatnyUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Error ParseAuthority(std::string_view autorita, URL& u) {
  // The last '@' separates the host, so "a@b@host" has the user "a@b".
  size_t i = autorita.rfind('@');
  auto host = ParseHost(i == std::string_view::npos ? autorita : autorita.substr(i + 1));
  if (!host) return host.error();
  u.host = std::move(*host);
  if (i == std::string_view::npos) return {};
  std::string_view info = autorita.substr(0, i);
  if (!PlatnyUserinfo(info)) return Error::New("net/url: invalid userinfo");
  u.ma_pouzivatela = true;
  // Split before decoding, so that a "%3A" in the name becomes a colon there without starting a
  // password.
  size_t dvojbodka = info.find(':');
  auto meno = Unescape(info.substr(0, dvojbodka), Rezim::UserPassword);
  if (!meno) return meno.error();
  u.pouzivatel = std::move(*meno);
  if (dvojbodka != std::string_view::npos) {
    auto heslo = Unescape(info.substr(dvojbodka + 1), Rezim::UserPassword);
    if (!heslo) return heslo.error();
    u.heslo = std::move(*heslo);
    // Tells "user:@host", with an empty password, from "user@host", which has none.
    u.ma_heslo = true;
  }
  return {};
}

// Go's splitHostPort inside net/url: a port only when it is numeric.
void RozdelHost(URL& u) {
  std::string_view host = u.host;
  size_t dvojbodka = host.rfind(':');
  // For "[::1]" the last colon starts ":1]", which is no port, so the literal stays whole and only
  // loses its brackets below. "[::1]:80" gives the port "80" and the hostname "::1".
  if (dvojbodka != std::string_view::npos && PlatnyVolitelnyPort(host.substr(dvojbodka))) {
    u.port.assign(host.substr(dvojbodka + 1));
    host = host.substr(0, dvojbodka);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  u.hostname.assign(host);
}

bool MaRiadiaciZnak(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 0x7f) return true;
  }
  return false;
}

Error Parse(std::string_view raw, bool z_poziadavky, URL& u) {
  if (MaRiadiaciZnak(raw)) return Error::New("net/url: invalid control character in URL");
  if (raw.empty() && z_poziadavky) return Error::New("empty url");
  if (raw == "*") {
    u.path = "*";
    u.raw_path = "*";
    return {};
  }
  std::string_view zvysok = raw;
  // Looks for a scheme: letters, then also digits, '+', '-' and '.', up to a ':'. Another
  // character first, or a digit or mark at the start, means there is none, and zvysok remains the
  // whole text.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      u.scheme.assign(raw.substr(0, i));
      for (char& s : u.scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
      zvysok = raw.substr(i + 1);
    }
    break;
  }
  if (!zvysok.empty() && zvysok.back() == '?' && zvysok.find('?') == zvysok.size() - 1) {
    zvysok.remove_suffix(1);
  } else if (size_t q = zvysok.find('?'); q != std::string_view::npos) {
    u.raw_query.assign(zvysok.substr(q + 1));
    zvysok = zvysok.substr(0, q);
  }
  if (zvysok.empty() || zvysok[0] != '/') {
    if (!u.scheme.empty()) {
      // A scheme not followed by '/' makes the rest opaque: "mailto:a@b" gets "a@b" there and no
      // host or path.
      u.opaque.assign(zvysok);
      return {};
    }
    if (z_poziadavky) return Error::New("invalid URI for request");
    std::string_view segment = zvysok.substr(0, zvysok.find('/'));
    // A relative "1a:b" could be mistaken for a scheme, so it is refused; "a/b:c" is fine, as its
    // colon comes after the first slash.
    if (segment.find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }
  // "//" introduces a host after a scheme, or in a reference without one unless a third slash
  // follows. In a request URI without a scheme "//a/b" is simply the path.
  if ((!u.scheme.empty() || (!z_poziadavky && !zvysok.starts_with("///"))) && zvysok.starts_with("//")) {
    std::string_view autorita = zvysok.substr(2);
    zvysok = {};
    // The query is already gone at this point, so a slash inside it cannot be taken for the end of
    // the authority. Without a slash the path stays empty.
    if (size_t lomka = autorita.find('/'); lomka != std::string_view::npos) {
      zvysok = autorita.substr(lomka);
      autorita = autorita.substr(0, lomka);
    }
    if (Error e = ParseAuthority(autorita, u)) return e;
    RozdelHost(u);
  }
  auto path = Unescape(zvysok, Rezim::Path);
  if (!path) return path.error();
  u.path = std::move(*path);
  // Keeps the form before decoding, where "/a%2Fb" still differs from "/a/b"; in path the two are
  // the same.
  u.raw_path.assign(zvysok);
  return {};
}

}  // namespace

Vysledok<URL> ParseURL(std::string_view raw) {
  size_t mriezka = raw.find('#');
  // The fragment is cut off first, so a '?' or '/' after the '#' plays no part in parsing the
  // rest.
  std::string_view bez = raw.substr(0, mriezka);
  URL u;
  if (Error e = Parse(bez, false, u)) return Zle(Errorf("parse %q: %w", bez, e));
  if (mriezka != std::string_view::npos) {
    auto frag = Unescape(raw.substr(mriezka + 1), Rezim::Fragment);
    if (!frag) return Zle(Errorf("parse %q: %w", raw, frag.error()));
    u.fragment = std::move(*frag);
  }
  return u;
}

// Does not split at '#': the character stays in the path or query as it is.
Vysledok<URL> ParseRequestURI(std::string_view raw) {
  URL u;
  if (Error e = Parse(raw, true, u)) return Zle(Errorf("parse %q: %w", raw, e));
  return u;
}

// Resolves "." and ".." by text alone, without looking at a file system, and drops doubled and
// trailing slashes. "/a/../b" becomes "/b", "a/b/.." becomes "a", and a result with nothing left
// is ".".
std::string PathClean(std::string_view path) {
  if (path.empty()) return ".";
  const bool koren = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  // dotdot is the length of out that a ".." may not remove: the root slash, or the leading ".."
  // elements already kept.
  size_t r = 0, dotdot = 0;
  if (koren) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Cuts back to the slash before the last element but not past dotdot: in "../a/.." out
        // goes from "../a" back to "..".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!koren) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((koren && out.size() != 1) || (!koren && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Differs from QueryUnescape in the plus sign: "a+b" stays as it is here and becomes "a b" there.
Vysledok<std::string> PathUnescape(std::string_view s) { return Unescape(s, Rezim::PathSegment); }
Vysledok<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Rezim::QueryComponent); }
std::string QueryEscape(std::string_view s) { return Escape(s, Rezim::QueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Rezim::PathSegment); }

// Values of a repeated key are collected in order, and a key without '=' gets an empty value:
// "a=1&a=2&b" gives a: 1, 2 and b: "". A pair that does not decode is skipped, and the pairs
// around it are still returned.
Hodnoty ParseQuery(std::string_view query, Error* chyba) {
  Hodnoty m;
  Error prva;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view kluc = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Tested before decoding, so an escaped "%3B" is still allowed in a key or value.
    if (kluc.find(';') != std::string_view::npos) {
      prva = Error::New("invalid semicolon separator in query");
      continue;
    }
    // Passes over the gap in "a=1&&b=2". "=x" is not empty and is stored under the empty key.
    if (kluc.empty()) continue;
    size_t rovna = kluc.find('=');
    std::string_view hodnota = rovna == std::string_view::npos ? std::string_view{} : kluc.substr(rovna + 1);
    kluc = kluc.substr(0, rovna);
    auto k = QueryUnescape(kluc);
    if (!k) {
      if (!prva) prva = k.error();
      continue;
    }
    auto v = QueryUnescape(hodnota);
    if (!v) {
      if (!prva) prva = v.error();
      continue;
    }
    m[std::move(*k)].push_back(std::move(*v));
  }
  // Written on success too, which clears an error the caller's variable may have held.
  if (chyba) *chyba = prva;
  return m;
}

// The port is what follows the last colon; it may be empty and is not checked to be a number. A
// host with colons of its own must be in brackets, which are removed: "[::1]:80" gives "::1" and
// "80".
Vysledok<HostPort> SplitHostPort(std::string_view hp) {
  auto chyba = [&](std::string_view preco) {
    if (hp.empty()) return Zle(Error::New(std::string(preco)));
    return Zle(Error::New("address " + std::string(hp) + ": " + std::string(preco)));
  };
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return chyba("missing port in address");
  HostPort v;
  size_t j = 0, k = 0;
  if (hp[0] == '[') {
    size_t koniec = hp.find(']');
    if (koniec == std::string_view::npos) return chyba("missing ']' in address");
    if (koniec + 1 == hp.size()) return chyba("missing port in address");
    // The last colon must come right after the bracket. "[::1]:80:90" has too many colons, and
    // "[::1]x:80" has no port where one is expected.
    if (koniec + 1 != i) {
      if (hp[koniec + 1] == ':') return chyba("too many colons in address");
      return chyba("missing port in address");
    }
    v.host.assign(hp.substr(1, koniec - 1));
    j = 1;
    k = koniec + 1;
  } else {
    v.host.assign(hp.substr(0, i));
    if (v.host.find(':') != std::string::npos) return chyba("too many colons in address");
  }
  // j and k skip the brackets already accounted for, so that only stray ones are reported. For
  // "[::1]:80" the search for '[' starts at 1 and the one for ']' at 5.
  if (hp.substr(j).find('[') != std::string_view::npos) return chyba("unexpected '[' in address");
  if (hp.substr(k).find(']') != std::string_view::npos) return chyba("unexpected ']' in address");
  v.port.assign(hp.substr(i + 1));
  return v;
}

// The reverse of SplitHostPort: a colon in the host brings the brackets back, so "::1" and "80"
// give "[::1]:80". The host is expected without brackets.
std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + std::string(port);
  return std::string(host) + ":" + std::string(port);
}

}  // namespace url
