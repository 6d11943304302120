// The system's part of the reverse proxy's outgoing sockets (soket_ciel_linux.cpp,
// soket_ciel_windows.cpp); soket_ciel.cpp builds the waiting connect and the writer that
// gives way to an answer on top of it. For the soket_ciel files only. None of these waits
// longer than it is told, so the caller looks at its context and deadline between calls.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/ip.hpp"

namespace http::detail::soket {

// Starts a non-blocking connect to ip:port (Nagle off, closed on exec): the socket, and
// *hotovo when it connected at once. Fails with "socket: ..." or "connect: ...".
zaklad::Vysledok<int> ZacniPripojenie(const zaklad::IP& ip, int port, bool* hotovo);
// Waits at most ms for a connect in progress to end: false while it goes on; true when it
// ended, with *chyba empty when connected, else "connect: ..." (or "poll: ...").
bool PripojenieSkoncilo(int fd, int ms, zaklad::Error* chyba);

// Sends what the socket takes now, in order, without waiting: the count, 0 when it is full.
// Fails with "write: ...". At most kNajviacKusov pieces, none empty.
inline constexpr size_t kNajviacKusov = 8;
zaklad::Vysledok<size_t> PosliCoVezme(int fd, std::span<const std::string_view> kusy);

// What a full socket became within a wait.
enum class Stav { Nic, Miesto, Odpoved };
// Waits at most ms for the socket to take more (Miesto) or for the peer to send something,
// close or fail (Odpoved, which wins when both happen). Fails with "poll: ...".
zaklad::Vysledok<Stav> CakajNaMiestoAleboOdpoved(int fd, int ms);

}  // namespace http::detail::soket
