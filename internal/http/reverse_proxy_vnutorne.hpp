// The reverse proxy's pieces that need no connection: what of a request goes to the
// target, which header fields stay between two hops, and the idle connections kept for
// reuse. Internal to the HTTP layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/http/http.hpp"

namespace http::detail {

// The query as it goes to the target: unchanged, unless it holds a ";" or a broken "%"
// escape; then the pairs that parse, encoded again (keys sorted), and nothing of the rest.
std::string QueryPreCiel(std::string_view raw_query);

// Whether a field of this name belongs to one hop only: Connection, Keep-Alive, Proxy-*,
// TE, Trailer, Transfer-Encoding, Upgrade, and any field the message's Connection fields
// name (connection: their values, joined).
bool JeHopByHop(std::string_view kluc, std::string_view connection);
// All Connection values of h, joined with ",".
std::string HodnotyConnection(const Header& h);

// The request line and header of r as sent to a target whose host:port is host, framed for
// r's body (Content-Length, or chunked when its length is unknown). Fails on a method or
// path that could not stand in a request line (only a request not made by the server).
zaklad::Error HlavickaPreCiel(const Request& r, std::string_view host, std::string& out);

// Idle connections to targets, most recently used last. Any thread.
class Zasoba {
 public:
  Zasoba(size_t max, std::chrono::nanoseconds max_necinnost) : max_(max), max_necinnost_(max_necinnost) {}
  Zasoba(const Zasoba&) = delete;
  Zasoba& operator=(const Zasoba&) = delete;
  ~Zasoba();  // closes them all

  // An idle connection to ciel (host:port) that is still open and silent, or -1; the ones
  // found closed, talking or too old on the way are closed.
  int Vezmi(std::string_view ciel);
  // Keeps fd for the next request to ciel (closing the oldest one when full).
  void Vrat(std::string_view ciel, int fd);

 private:
  struct Volne {
    std::string ciel;
    int fd;
    std::chrono::steady_clock::time_point od;
  };
  const size_t max_;
  const std::chrono::nanoseconds max_necinnost_;
  std::mutex mu_;
  std::deque<Volne> volne_;
};

}  // namespace http::detail
