/*
 * Builds the request head that goes to a target and keeps idle connections to targets for reuse.
 * HlavickaPreCiel checks the request line, then appends to out, taking the query through
 * QueryPreCiel and dropping header fields by the client's Connection list and two fixed lists.
 * Zasoba works apart from this: Vrat adds a connection at the back of a list and Vezmi searches it
 * from the back, both under one mutex, with sockets closed after the lock is released.
 */
#include <array>
#include <vector>

#include "internal/http/reverse_proxy_vnutorne.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/token.hpp"
#include "internal/url/url.hpp"

namespace http::detail {

using zaklad::Error;
namespace {

bool JeHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ZacinaBezVelkosti(std::string_view s, std::string_view predpona) {
  return s.size() >= predpona.size() && RovnakeBezVelkosti(s.substr(0, predpona.size()), predpona);
}

// Fields that never go to the target besides the hop-by-hop ones: the client's own
// forwarding claims, the expectation the server has answered already, and the length,
// which the proxy writes from the body it forwards.
bool NejdeCielu(std::string_view k) {
  constexpr std::array<std::string_view, 6> kPolia = {"Forwarded", "X-Forwarded-For", "X-Forwarded-Host",
                                                      "X-Forwarded-Proto", "Expect", "Content-Length"};
  for (auto p : kPolia) {
    if (RovnakeBezVelkosti(k, p)) return true;
  }
  return false;
}

// A header value on one line, as the response writer writes it.
void PridajHodnotu(std::string& out, std::string_view v) {
  v = Orez(v);
  size_t zac = out.size();
  out.append(v);
  // Starts at the appended part, so the line ends already in out stay. A CR or LF inside the value
  // becomes a space and cannot begin another field.
  for (size_t i = zac; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

bool PlatnyCiel(std::string_view t) {
  for (char c : t) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as controls.
    auto b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string QueryPreCiel(std::string_view q) {
  bool prestavat = false;
  for (size_t i = 0; i < q.size() && !prestavat; ++i) {
    if (q[i] == ';') {
      prestavat = true;
    } else if (q[i] == '%') {
      // Both hex digits must lie inside q: "a%4" is rebuilt, "a%41" passes unchanged.
      if (i + 2 >= q.size() || !JeHex(q[i + 1]) || !JeHex(q[i + 2])) prestavat = true;
      i += 2;
    }
  }
  if (!prestavat) return std::string(q);
  std::string out;
  // "c=2&b=%zz&a=%41" becomes "a=A&c=2": the broken pair is gone, and the order is that of the
  // parsed result, not the client's.
  for (const auto& [k, hodnoty] : url::ParseQuery(q)) {
    for (const auto& v : hodnoty) {
      if (!out.empty()) out += '&';
      out += url::QueryEscape(k);
      out += '=';
      out += url::QueryEscape(v);
    }
  }
  return out;
}

bool JeHopByHop(std::string_view k, std::string_view connection) {
  constexpr std::array<std::string_view, 6> kPolia = {"Connection", "Keep-Alive", "TE",
                                                      "Trailer",    "Transfer-Encoding", "Upgrade"};
  for (auto p : kPolia) {
    if (RovnakeBezVelkosti(k, p)) return true;
  }
  // With "Connection: keep-alive, X-Hop" the field X-Hop is dropped too.
  return ZacinaBezVelkosti(k, "Proxy-") || MaToken(connection, k);
}

std::string HodnotyConnection(const Header& h) {
  std::string out;
  for (const auto& [k, v] : h.Entries()) {
    if (k != "Connection") continue;
    if (!out.empty()) out += ',';
    out += v;
  }
  return out;
}

Error HlavickaPreCiel(const Request& r, std::string_view host, std::string& out) {
  const std::string_view cesta = r.raw_path.empty() ? std::string_view("/") : std::string_view(r.raw_path);
  // Checked before the first append, so out is unchanged on error. A space in the path or query
  // would split the request line.
  if (!JeToken(r.method) || !PlatnyCiel(cesta) || !PlatnyCiel(r.raw_query)) {
    return Error::New("invalid request line for the target");
  }
  out += r.method;
  out += ' ';
  out += cesta;
  std::string q = QueryPreCiel(r.raw_query);
  if (!q.empty()) {
    out += '?';
    out += q;
  }
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += "\r\n";
  const std::string connection = HodnotyConnection(r.header);
  for (const auto& [k, v] : r.header.Entries()) {
    if (!JeToken(k) || RovnakeBezVelkosti(k, "Host") || NejdeCielu(k) || JeHopByHop(k, connection)) continue;
    out += k;
    out += ": ";
    PridajHodnotu(out, v);
    out += "\r\n";
  }
  // A negative length means it is not known in advance. A POST with length 0 still gets
  // "Content-Length: 0", while a GET without the field gets no framing line.
  if (r.content_length < 0) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (r.content_length > 0 || r.header.Has("Content-Length") || r.method == "POST" || r.method == "PUT" ||
             r.method == "PATCH") {
    out += "Content-Length: ";
    out += std::to_string(r.content_length);
    out += "\r\n";
  }
  out += "\r\n";
  return {};
}

// Takes no lock, so no Vezmi or Vrat may still be running.
Zasoba::~Zasoba() {
  for (auto& v : volne_) soket::Zavri(v.fd);
}

int Zasoba::Vezmi(std::string_view ciel) {
  const auto teraz = std::chrono::steady_clock::now();
  std::vector<int> zavriet;
  int fd = -1;
  {
    std::lock_guard lock(mu_);
    // Newest first. Erasing yields the following element, so the decrement moves on to the next
    // older one.
    for (auto it = volne_.end(); it != volne_.begin();) {
      --it;
      if (it->ciel != ciel) continue;
      const int f = it->fd;
      const bool stare = teraz - it->od > max_necinnost_;
      it = volne_.erase(it);
      // A connection the target closed (or that has bytes nobody asked for) is no use.
      if (!stare && soket::NicNeprislo(f)) {
        fd = f;
        break;
      }
      zavriet.push_back(f);
    }
  }
  for (int f : zavriet) soket::Zavri(f);
  return fd;
}

void Zasoba::Vrat(std::string_view ciel, int fd) {
  // With a limit of 0 the eviction below would take the front of an empty list.
  if (max_ == 0) {
    soket::Zavri(fd);
    return;
  }
  int zavriet = -1;
  {
    std::lock_guard lock(mu_);
    // The oldest entry makes room, whichever target it belongs to.
    if (volne_.size() >= max_) {
      zavriet = volne_.front().fd;
      volne_.pop_front();
    }
    volne_.push_back(Volne{std::string(ciel), fd, std::chrono::steady_clock::now()});
  }
  soket::Zavri(zavriet);
}

}  // namespace http::detail
