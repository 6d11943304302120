/*
 * Completes a request whose start line and fields are already in place: splits the target into
 * path and query, checks the fields in one pass, then settles the host and the body length. The
 * result is nullopt, or a refusal with status 400 or 501. The target is handled before the fields,
 * so a refused request may already have its path and query filled in.
 */
#include "internal/http/parser.hpp"
#include "internal/http/token.hpp"
#include "internal/url/url.hpp"

namespace http::detail {

using url::ParseRequestURI;
namespace {

// Judges single bytes, not structure: colons and brackets pass for ports and IPv6 literals, while
// '/', '@', '?' and space do not.
bool PlatnyZnakHosta(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '$': case '%': case '&': case '(': case ')': case '*': case '+': case ',': case '-':
    case '.': case ':': case ';': case '=': case '[': case '\'': case ']': case '_': case '~':
      return true;
    default:
      return false;
  }
}

// An empty host passes, so a Host field with no value is accepted.
bool PlatnyHost(std::string_view h) {
  for (char c : h) {
    if (!PlatnyZnakHosta(c)) return false;
  }
  return true;
}

bool PlatnaHodnota(std::string_view v) {
  for (char c : v) {
    // Where char is signed, bytes from 0x80 up would compare below ' ' and be refused without the
    // cast.
    auto b = static_cast<unsigned char>(c);
    if ((b < ' ' || b == 0x7f) && b != '\t') return false;
  }
  return true;
}

// With no '%' in it, the decoded path equals the raw one, so the caller can assign both from the
// same bytes.
bool JednoduchyCiel(std::string_view t) {
  if (t.empty() || t[0] != '/') return false;
  for (char c : t) {
    auto b = static_cast<unsigned char>(c);
    if (b == '%' || b < ' ' || b == 0x7f) return false;
  }
  return true;
}

Odmietnutie Zla(std::string detail = {}) { return Odmietnutie{400, std::move(detail), {}}; }

}  // namespace

std::optional<Odmietnutie> DoplnPoziadavku(Request& r, const Parser& p) {
  const bool http11 = r.proto_major > 1 || (r.proto_major == 1 && r.proto_minor >= 1);

  std::string host_ciela;
  if (JednoduchyCiel(r.target)) {
    // The common "/path?query" without escapes: no need for the whole URL parser.
    std::string_view t = r.target;
    // The first '?' splits: "/a?b?c" gives path "/a" and query "b?c".
    size_t q = t.find('?');
    r.raw_path.assign(t.substr(0, q));
    r.path.assign(t.substr(0, q));
    if (q == std::string_view::npos) {
      r.raw_query.clear();
    } else {
      r.raw_query.assign(t.substr(q + 1));
    }
  } else {
    // CONNECT names an authority, not a path.
    const bool autorita = r.method == "CONNECT" && !r.target.starts_with('/');
    // The prefix lets "example.com:443" parse as a URL whose host is the authority.
    auto u = autorita ? ParseRequestURI("http://" + r.target) : ParseRequestURI(r.target);
    if (!u) return Zla();
    r.path = std::move(u->path);
    r.raw_path = std::move(u->raw_path);
    r.raw_query = std::move(u->raw_query);
    host_ciela = std::move(u->host);
  }

  int hosty = 0;
  std::string_view host_hlavicky;
  bool pragma_no_cache = false, prva_pragma = true, cache_control = false;
  int te = 0;
  std::string_view te_hodnota;
  for (const auto& [k, v] : r.header.Entries()) {
    if (!PlatnaHodnota(v)) return Zla("invalid header value");
    if (k == "Host") {
      if (hosty++ == 0) host_hlavicky = v;
    } else if (k == "Pragma") {
      if (prva_pragma) pragma_no_cache = v == "no-cache";
      prva_pragma = false;
    } else if (k == "Cache-Control") {
      cache_control = true;
    } else if (k == "Transfer-Encoding") {
      if (te++ == 0) te_hodnota = v;
    } else if (k == "Content-Length") {
      if (v.find(',') != std::string::npos) return Zla();
    }
  }
  if (hosty > 1) return Zla();
  if (http11 && hosty == 0 && r.method != "CONNECT") return Zla("missing required Host header");
  if (hosty == 1 && !PlatnyHost(host_hlavicky)) return Zla("malformed Host header");
  // Even two fields that both say "chunked" are refused; an HTTP/1.0 request skips this check.
  if (http11 && te > 0 && (te != 1 || !RovnakeBezVelkosti(te_hodnota, "chunked"))) {
    return Odmietnutie{501, {}, "Unsupported transfer encoding"};
  }

  // A host in the target wins over the Host field. The field's text is copied before Del, because
  // host_hlavicky is only a view.
  if (host_ciela.empty()) {
    r.host.assign(host_hlavicky);
  } else {
    r.host = std::move(host_ciela);
  }
  r.header.Del("Host");
  r.header.Del("Transfer-Encoding");
  if (pragma_no_cache && !cache_control) r.header.Set("Cache-Control", "no-cache");

  // 0 stands for no body, -1 for a length not known in advance.
  if (!p.MaTelo()) {
    r.content_length = 0;
  } else if (p.Chunked()) {
    r.content_length = -1;
  } else {
    r.content_length = p.ZvysokDlzky();
  }
  return std::nullopt;
}

}  // namespace http::detail
