// URLs, paths, queries and host:port pairs, read the way Go's net/url, path and net
// packages read them (the same results and the same error texts).
// Plain functions of their arguments; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace url {

// url.Parse of scheme://user:pass@host:port/path?query#fragment.
struct URL {
  std::string scheme;    // lower case
  std::string opaque;    // what follows "scheme:" when it does not start with "/"
  bool ma_pouzivatela = false;  // user information ("user@" or "user:pass@") was present
  std::string pouzivatel;       // percent-decoded
  std::string heslo;            // percent-decoded
  bool ma_heslo = false;
  std::string host;      // host part with the port, as written: "[::1]:8471"
  std::string hostname;  // without the port and without [ ]: "::1"
  std::string port;      // "8471", or "" when none
  std::string path;      // percent-decoded
  std::string raw_path;  // the path as written
  std::string raw_query;
  std::string fragment;  // percent-decoded
};

// Fails like Go: `parse "http://[::1": missing ']' in host`.
zaklad::Vysledok<URL> ParseURL(std::string_view raw);
// url.ParseRequestURI: the target of a request line (an absolute path, an absolute URL or
// "*"); no fragment is split off.
zaklad::Vysledok<URL> ParseRequestURI(std::string_view raw);

// path.Clean: "" -> ".", "a//b/../c/." -> "a/c", "/../x" -> "/x", "/a/" -> "/a".
std::string PathClean(std::string_view path);

// url.PathUnescape ("+" stays) and url.QueryUnescape ("+" is a space). An invalid escape
// fails with `invalid URL escape "%zz"`.
zaklad::Vysledok<std::string> PathUnescape(std::string_view s);
zaklad::Vysledok<std::string> QueryUnescape(std::string_view s);
// url.QueryEscape and url.PathEscape.
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);

// url.ParseQuery: pairs that do not decode (or hold a ";") are left out; the first such
// failure is stored in *chyba when given.
using Hodnoty = std::map<std::string, std::vector<std::string>>;
Hodnoty ParseQuery(std::string_view query, zaklad::Error* chyba = nullptr);

// net.SplitHostPort: "host:port", "[::1]:80". Fails with texts like
// "address example.com: missing port in address".
struct HostPort {
  std::string host;
  std::string port;
};
zaklad::Vysledok<HostPort> SplitHostPort(std::string_view hostport);
// net.JoinHostPort: brackets around a host that holds a ':'.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace url
