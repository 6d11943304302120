// Operations on a connected, non-blocking socket: waiting ones for a pool thread that serves
// a request, non-waiting ones for the event loops, and the other calls the server needs
// from the platform. Internal to the HTTP layer. All functions may be called from any
// thread; concurrent calls on one socket are the caller's to avoid (except Vypni, which may
// interrupt a blocked call at any time).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail::soket {

// Reads what is there, waiting until something is, but at most cakanie: then it fails
// with "read: i/o timeout" (ErrTimeout). 0 means the peer closed.
zaklad::Vysledok<size_t> Citaj(int fd, char* p, size_t n, std::chrono::nanoseconds cakanie);
// Makes a socket blocking.
void Blokuj(int fd);
// Writes every piece, waiting while the socket is full. viac tells the system that more
// follows at once (so a header and a file are sent together). A socket that takes nothing
// for cakanie fails the write with "write: i/o timeout" (ErrTimeout).
zaklad::Error Pis(int fd, std::span<const std::string_view> kusy, bool viac = false,
                  std::chrono::nanoseconds cakanie = std::chrono::nanoseconds::max());
// Sends n bytes of the file from offset with sendfile(2); fewer when the file ends first.
// Stalls fail as in Pis.
zaklad::Vysledok<int64_t> PosliSubor(int fd, const zaklad::Subor& subor, int64_t offset, int64_t n,
                                     std::chrono::nanoseconds cakanie = std::chrono::nanoseconds::max());
// Writes what the socket takes now without waiting (a short refusal before closing).
void PisHned(int fd, std::string_view data);

// For the event loops, which never wait: a receive of what is there (*nic when nothing is),
// a send of what the socket takes now (the count; 0 when it is full) and sendfile likewise.
// A loop thread blocks SIGPIPE for as long as it runs (BezSigpipe), so these calls need no
// signal handling of their own.
zaklad::Vysledok<size_t> CitajBezCakania(int fd, char* p, size_t n, bool* nic);
zaklad::Vysledok<size_t> PisBezCakania(int fd, std::span<const std::string_view> kusy, bool viac);
zaklad::Vysledok<int64_t> PosliSuborBezCakania(int fd, int subor_fd, int64_t offset, int64_t n);
// A descriptor of its own for an open file, so that a reply can go on sending from it after
// the handler closed its copy; Zavri closes it.
zaklad::Vysledok<int> Duplikuj(int fd);
// While it lives, SIGPIPE is blocked on this thread; one raised meanwhile is taken off again.
class BezSigpipe {
 public:
  BezSigpipe();
  ~BezSigpipe();
  BezSigpipe(const BezSigpipe&) = delete;
  BezSigpipe& operator=(const BezSigpipe&) = delete;

 private:
  alignas(8) unsigned char povodna_[128];
  bool uz_cakal_ = false;
};

// Accepts one connection from a non-blocking listening socket: the new socket (non-blocking,
// Nagle off, closed on exec) and the peer's address in Go's form ("127.0.0.1:50000", "[::1]:50000").
struct Prijate {
  int fd = -1;
  bool v6 = false;
  std::string adresa;
};
enum class Prijatie { Ok, Ziadne, Preruseny, Docasna, Chyba };
// sndbuf, when not 0, is the send buffer the new socket gets (see VelkostOdosielania).
Prijatie Prijmi(int listen_fd, Prijate& out, zaklad::Error* chyba, int sndbuf = 0);
// The send buffer for connections served from an event loop: large enough for a reply of
// about 1 MiB to go in one call, so that the loop does not come back to it several times.
// 0 when the system would grant less than it grows a socket's buffer to by itself.
int VelkostOdosielania();

// Whether the peer has closed or reset the connection (nothing is consumed).
bool PeerOdisiel(int fd);
// Ends both directions, which wakes every call blocked on the socket; the descriptor
// stays open until the owner closes it.
void Vypni(int fd);
void Zavri(int fd);
// Ends the sending direction only (the peer reads the end of the reply).
void VypniZapis(int fd);

// For the test client: a non-blocking socket connected to 127.0.0.1:port (Nagle off);
// closing with a reset instead of an orderly end; whether nothing has come yet and the
// connection is still open.
zaklad::Vysledok<int> PripojLoopback(int port);
void ZavriResetom(int fd);
bool NicNeprislo(int fd);
// Waits until the socket has something to read or a connection to accept (or is shut
// down), at most d; false when the time ran out.
bool CakajNaCitanie(int fd, std::chrono::milliseconds d);

}  // namespace http::detail::soket
