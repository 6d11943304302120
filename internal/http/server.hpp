// The HTTP/1.1 server: accepts connections on a listening socket and serves them from one
// event loop per core; the handlers of routes that may block run on threads of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"

namespace http {

// What Serve returns after Close or Shutdown: "http: Server closed".
extern const zaklad::Error ErrServerClosed;

// A bound, listening TCP socket. Move-only; closes the socket when destroyed unless a
// server has taken it.
class Listener {
 public:
  // Listens on address ("127.0.0.1", "0.0.0.0", "::1") and port; port 0 lets the system
  // choose. Fails like Go's net.Listen ("listen tcp 127.0.0.1:8471: bind: address already in use").
  static zaklad::Vysledok<Listener> Listen(std::string_view address, int port);

  Listener(Listener&& o) noexcept;
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int Port() const { return port_; }
  int fd() const { return fd_; }
  // Gives up ownership of the socket.
  int Uvolni();

 private:
  Listener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

struct Moznosti {
  // Time allowed for reading a request's line and header (also the keep-alive idle time).
  std::chrono::nanoseconds read_header_timeout = std::chrono::seconds(10);
  // Longest wait for the next bytes of a request body that has not all come; a body that
  // stalls longer fails with ErrTimeout. Dropping what a handler left unread of a body
  // gets about as long in all.
  std::chrono::nanoseconds read_body_idle_timeout = std::chrono::seconds(10);
  // Largest request line plus header accepted (with 4 KiB of slack, as Go allows);
  // larger ones get 431. Any single field or target may use all of it.
  size_t max_header_bytes = 1 << 20;
  // Longest a reply may make no progress because its client reads nothing: then the
  // connection is closed and what was queued for it dropped; a handler on a thread sees
  // its write fail with ErrTimeout and its context cancelled.
  std::chrono::nanoseconds write_idle_timeout = std::chrono::seconds(60);
  // Where the server reports its own trouble (a handler that threw, for example).
  std::function<void(std::string_view)> log;
  // Event loops; 0 means one per core (std::thread::hardware_concurrency).
  size_t slucky = 0;
  // How long a thread for blocking handlers waits for the next one before it ends.
  std::chrono::nanoseconds necinne_vlakno = std::chrono::seconds(2);
};

// Whether the calling thread runs one of the servers' event loops (where the handlers of
// Blokuje::Nie routes run).
bool NaSlucke();

// Non-copyable. Serve may be called once; it runs one of the event loops on the calling
// thread until Close or Shutdown. Close and Shutdown may be called from any thread.
// Close waits for every handler to return, so handlers should watch Request::ctx; called
// from a handler of this server it does not wait (the owner's Close or the destructor
// does). The destructor must not run on a handler's thread.
class Server {
 public:
  Server(Handler& handler, Moznosti moznosti = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();  // closes

  // Serves until Close/Shutdown (then returns ErrServerClosed) or until accepting fails.
  zaklad::Error Serve(Listener listener);
  // Stops accepting, closes every connection, cancels every request context (so open event
  // streams end) and waits for all handler threads to finish.
  void Close();
  // Stops accepting and closes idle connections, waits up to timeout for running requests,
  // then closes like Close.
  void Shutdown(std::chrono::nanoseconds timeout);
  // Threads that exist now for blocking handlers (busy or waiting for the next one).
  size_t VlaknaNaObsluhu() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
