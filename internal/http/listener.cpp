/*
 * Moves, releases and closes a Listener's socket, with -1 marking an object that owns none.
 */
#include <utility>

#include "internal/http/server.hpp"
#include "internal/http/soket.hpp"

namespace http {

Listener::Listener(Listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)), port_(o.port_) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  // Without this check a self-move would close the descriptor being kept.
  if (this != &o) {
    detail::soket::Zavri(fd_);
    fd_ = std::exchange(o.fd_, -1);
    port_ = o.port_;
  }
  return *this;
}

Listener::~Listener() { detail::soket::Zavri(fd_); }

int Listener::Uvolni() { return std::exchange(fd_, -1); }

}  // namespace http
