#include <exception>

#include "internal/http/http.hpp"
#include "internal/url/url.hpp"

namespace http {

using zaklad::Vysledok;
using zaklad::Zle;
using url::ParseQuery;

std::map<std::string, std::vector<std::string>> Request::Query() const { return ParseQuery(raw_query); }

Vysledok<std::string> CitajNajviac(Body& body, size_t limit) {
  // The buffer grows with what has arrived, doubling what is already there, and never by
  // what a client declares: one that trickles a large body costs only what it has sent.
  constexpr size_t kPrvy = 4096, kMaloMiesta = 1024;
  std::string out;
  while (out.size() < limit) {
    const size_t bolo = out.size();
    if (out.capacity() - bolo < kMaloMiesta) out.reserve(std::min(limit, bolo + std::max(kPrvy, bolo)));
    const size_t miesto = std::min(limit, out.capacity()) - bolo;
    Vysledok<size_t> n = size_t{0};
    std::exception_ptr vynimka;
    // Without zero-filling the room at every read.
    out.resize_and_overwrite(bolo + miesto, [&](char* p, size_t) {
      try {
        n = body.Read(std::span<char>(p + bolo, miesto));
      } catch (...) {
        vynimka = std::current_exception();
        return bolo;
      }
      return bolo + (n ? std::min(*n, miesto) : 0);
    });
    if (vynimka) std::rethrow_exception(vynimka);
    if (!n) return Zle(n.error());
    if (*n == 0) break;
  }
  return out;
}

void ErrorReply(ResponseWriter& w, std::string_view message, int status) {
  Header& h = w.header();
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

}  // namespace http
