// The outgoing side of the HTTP layer's sockets: a connection to a target server made
// within a time limit, and a write that gives way as soon as the target answers. Internal
// to the HTTP layer (the reverse proxy); the blocking reads of soket.hpp serve both sides.
// Also the passing of a body from one socket to another without copying it through the
// program, where the system offers that.
// All functions may be called from any thread; soket::Vypni on the socket wakes any of
// them at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/kontext.hpp"

namespace http::detail::soket {

// A non-blocking TCP socket connected to ip:port (Nagle off, closed on exec). Fails like
// Go's dialer: "dial tcp 127.0.0.1:9: connect: connection refused", or wrapping ErrTimeout
// ("dial tcp 127.0.0.1:9: i/o timeout") when limit passes first, or wrapping the context's
// reason when ctx ends first (checked every few milliseconds).
zaklad::Vysledok<int> Pripoj(const zaklad::IP& ip, int port, std::chrono::nanoseconds limit,
                             const zaklad::Kontext& ctx);

// Writes the pieces, waiting while the socket is full, but gives way when the peer has
// sent something (an answer before the whole request went out): *odpoved is then true and
// the bytes written so far are returned. A socket that takes nothing for cakanie fails
// with "write: i/o timeout" (ErrTimeout).
zaklad::Vysledok<size_t> PisKymNeodpovie(int fd, std::span<const std::string_view> kusy,
                                         std::chrono::nanoseconds cakanie, bool* odpoved);

// What Prepoj did.
struct Prepojenie {
  // Nothing was passed: this system (or this thread, out of descriptors) cannot pass bytes
  // between sockets by itself, and the caller copies them instead.
  bool nepodporovane = false;
  int64_t odoslane = 0;  // bytes that went into ciel
  // What ended it early: the source failing, silent for cakanie_citania ("read: i/o
  // timeout", ErrTimeout) or closing (ErrUnexpectedEOF); or the destination failing or
  // taking nothing for cakanie_zapisu ("write: i/o timeout", ErrTimeout); at most one is set.
  zaklad::Error chyba_zdroja;
  zaklad::Error chyba_ciela;
};

// Passes n bytes from socket zdroj to socket ciel as they arrive (Linux: splice(2) through
// a pipe kept per thread, so the bytes never enter the program). Both are non-blocking
// connected sockets. ctx ending stops it (the failing side's error then wraps the context's
// reason); a wait on either side ends at once when ctx's end also shuts zdroj down
// (soket::Vypni). Bytes read from zdroj and not yet in ciel when it stops are lost.
Prepojenie Prepoj(int zdroj, int ciel, int64_t n, const zaklad::Kontext& ctx,
                  std::chrono::nanoseconds cakanie_citania, std::chrono::nanoseconds cakanie_zapisu);

}  // namespace http::detail::soket
