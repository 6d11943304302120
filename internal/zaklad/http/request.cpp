/*
 * Helpers over requests and replies: the query parsed from the raw text, a body read up to a
 * limit, and plain-text error replies.
 */
#include "internal/zaklad/http/http.hpp"
#include "internal/zaklad/http/url.hpp"

namespace zaklad::http {

std::map<std::string, std::vector<std::string>> Request::Query() const { return ParseQuery(raw_query); }

Vysledok<std::string> CitajNajviac(Body& body, size_t limit) {
  std::string out;
  size_t dalsi = std::min<size_t>(limit, 4096);
  while (out.size() < limit) {
    size_t bolo = out.size();
    out.resize(std::min(limit, bolo + dalsi));
    auto n = body.Read(std::span<char>(out.data() + bolo, out.size() - bolo));
    // A failed read drops what was already collected; a read of zero bytes is taken as the end of
    // the body.
    if (!n) return Zle(n.error());
    out.resize(bolo + *n);
    if (*n == 0) break;
    dalsi = std::min<size_t>(dalsi * 2, 1 << 20);
  }
  return out;
}

void ErrorReply(ResponseWriter& w, std::string_view message, int status) {
  Header& h = w.header();
  // A length set earlier would describe another body. Headers are changed before WriteHeader sends
  // the status.
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string telo;
  telo.reserve(message.size() + 1);
  telo.append(message);
  telo += '\n';
  (void)w.Write(telo);
}

void NotFound(ResponseWriter& w) { ErrorReply(w, "404 page not found", 404); }

}  // namespace zaklad::http
