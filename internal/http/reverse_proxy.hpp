// A reverse proxy: forwards a request to another HTTP/1.1 server (the target, an IP
// literal and a port, spoken to in plain http) and streams its answer back, as Go's
// httputil.ReverseProxy does for a single host.
//
// What the target receives: the method, the raw path and the query as the client sent
// them (a query holding a ";" or a broken escape is rebuilt from the pairs that parse,
// the rest dropped); "Host" set to the target's host:port; the client's header without
// hop-by-hop fields (Connection and the fields it names, Keep-Alive, Proxy-*, TE, Trailer,
// Transfer-Encoding, Upgrade), without Expect (the server has answered that) and without
// forwarding fields (Forwarded, X-Forwarded-For, X-Forwarded-Host, X-Forwarded-Proto);
// none are added. The body goes on as it arrives, framed by its Content-Length or chunked.
// What the client receives: the target's status, its header without hop-by-hop fields,
// and its body, each piece flushed as soon as the target has nothing more at hand (so
// event streams and chunked answers arrive at once). Neither body is held whole: an
// exchange buffers at most 64 KiB of the request and 256 KiB of the answer (plus its
// header, up to the header limit). A long answer of known length written to the server's
// own writer passes from the target's socket to the client's without entering the
// program where the system allows it (Linux: through a pipe of at most 1 MiB per thread).
// Interim 1xx answers are not passed on.
//
// Exchanges are half-duplex like the server's handlers: once the target starts answering,
// the rest of the request body is not forwarded (the server then drops a little of it and
// closes the client's connection), and the target's connection is not reused.
//
// Threads: Preposli may be called from any number of threads at once, each blocking for
// its exchange (a proxied route is a blocking one). The ReverseProxy must outlive every
// call; destroying it closes the idle connections it kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/ip.hpp"

namespace http {

// Where requests go: http://host:port/.
struct Ciel {
  zaklad::IP ip;
  int port = 0;

  static Ciel Loopback(int port);  // 127.0.0.1:port
  std::string HostPort() const;    // "127.0.0.1:8080", "[::1]:8080": also the Host header
};

// A failed exchange as the failure hook sees it.
struct ZlyhanieProxy {
  // What went wrong: the target cannot be reached ("dial tcp 127.0.0.1:9: connect:
  // connection refused"), timed out, broke off, or answered something that is not HTTP.
  zaklad::Error chyba;
  // The status and header have gone to the client already: the hook cannot answer any
  // more (it may log), and the client's connection is ended after it returns, so that a
  // cut-off answer never looks complete.
  bool odpoved_zacata = false;
};

// Called on the request's thread for every failure of the target or of the exchange with
// it; when odpoved_zacata is false the hook writes the whole answer (the default hook
// writes 502 "Bad Gateway"). Not called when the client goes away or the server closes
// (nobody is left to answer), nor when the client's own body breaks off (answered with 400
// or, for a stalled body, 408).
using PriZlyhaniProxy = std::function<void(ResponseWriter&, const Request&, const ZlyhanieProxy&)>;

struct MoznostiProxy {
  // Time to have the connection to the target.
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(5);
  // Time for the target's status line and header, counted from when the request is sent.
  std::chrono::nanoseconds response_header_timeout = std::chrono::seconds(30);
  // Longest silence of the target once it answers. An event stream that sends nothing for
  // longer is cut off.
  std::chrono::nanoseconds idle_timeout = std::chrono::minutes(5);
  // Longest a write of the request to the target may take nothing (a target that stops
  // reading a long body): then the exchange fails with "write: i/o timeout". As long as
  // the server's own writes to a client that reads nothing.
  std::chrono::nanoseconds write_idle_timeout = std::chrono::seconds(60);
  // Largest status line plus header accepted from the target; more is a failure.
  size_t max_response_header_bytes = 1 << 20;
  // Connections to targets kept open for the next request (all targets together), and
  // how long one may stay idle before it is closed instead of reused.
  size_t max_idle_spojeni = 16;
  std::chrono::nanoseconds idle_spojenie = std::chrono::seconds(60);
};

// What the proxy throws, after the failure hook, when the target fails after the answer has
// started: the server then cuts the client's connection (Go's http.ErrAbortHandler).
class PrerusenaOdpoved final : public std::exception {
 public:
  const char* what() const noexcept override { return "net/http: abort Handler"; }
};

class ReverseProxy {
 public:
  explicit ReverseProxy(MoznostiProxy moznosti = {});
  ReverseProxy(const ReverseProxy&) = delete;
  ReverseProxy& operator=(const ReverseProxy&) = delete;
  ~ReverseProxy();

  // Forwards r to ciel and streams the answer to w; returns when the exchange is over.
  // Ends at once when r.ctx is cancelled (the client went away): the target sees its
  // connection close. An empty hook is the default one. May throw PrerusenaOdpoved.
  void Preposli(ResponseWriter& w, Request& r, const Ciel& ciel, const PriZlyhaniProxy& pri_zlyhani = {});

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
