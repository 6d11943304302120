// The outgoing side of the HTTP layer's sockets: a connection to a target server made
// within a time limit, and a write that gives way as soon as the target answers. Internal
// to the HTTP layer (the reverse proxy); the blocking reads of soket.hpp serve both sides.
// All functions may be called from any thread; soket::Vypni on the socket wakes any of
// them at once.
#pragma once

#include <chrono>
#include <cstddef>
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

}  // namespace http::detail::soket
