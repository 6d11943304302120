/*
 * Puts the portable socket layer on Linux system calls: accepting, reading, gathered writing,
 * sending files and ending connections. Citaj, Pis and PosliSubor try the call first and poll only
 * after EAGAIN, giving up when their wait runs out. The BezCakania functions return what moved at
 * once, and their caller comes back when the socket is ready. sendfile has no flag against
 * SIGPIPE, so PosliSubor blocks that signal itself, while BezSigpipe does the same for a whole
 * scope. Descriptors handed out belong to the caller, who ends them with Zavri or ZavriResetom.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "internal/http/soket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <string>

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/http.hpp"
#include "internal/http/soket_cakanie.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

Error ChybaSystemu(const char* volanie, int err) {
  return Error::New(std::string(volanie) + ": " + zaklad::TextChyby(err));
}

}  // namespace

// A failed poll counts as ready, so that the caller's next read or write reports the real error.
// False does not prove that ms passed: an interrupted poll gives it too, so the caller must check
// its own clock.
bool CakajMs(int fd, Na na, int ms) {
  pollfd p{fd, static_cast<short>(na == Na::Citanie ? POLLIN : POLLOUT), 0};
  int r = ::poll(&p, 1, ms);
  return r > 0 || (r < 0 && errno != EINTR);
}

Vysledok<size_t> Citaj(int fd, char* p, size_t n, std::chrono::nanoseconds cakanie) {
  // Fixed once, before the first try, so signals and empty wakeups cannot stretch the limit.
  const auto koniec = std::chrono::steady_clock::now() + cakanie;
  while (true) {
    ssize_t r = ::recv(fd, p, n, 0);
    // Zero is the peer's orderly end (or n being 0), not a lack of data.
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!CakajDo(fd, Na::Citanie, koniec)) return Zle(CitanieStalo());
      continue;
    }
    return Zle(ChybaSystemu("read", errno));
  }
}

// The mode belongs to the open socket, not to the number: copies made by Duplikuj become blocking
// too.
void Blokuj(int fd) {
  int nula = 0;
  ::ioctl(fd, FIONBIO, &nula);
}

// Sends every piece or fails, and a failure does not tell how much already went out. cakanie
// starts again with each wait, so it limits a stall and not the whole write.
Error Pis(int fd, std::span<const std::string_view> kusy, bool viac, std::chrono::nanoseconds cakanie) {
  constexpr size_t kMax = 16;
  iovec iov[kMax];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    // Checked while gathering, before a byte is sent, so too many pieces never leave half a
    // message behind.
    if (pocet == kMax) return Error::New("write: too many pieces");
    iov[pocet++] = iovec{const_cast<char*>(k.data()), k.size()};
  }
  size_t prvy = 0;
  while (prvy < pocet) {
    msghdr m{};
    m.msg_iov = iov + prvy;
    m.msg_iovlen = pocet - prvy;
    // MSG_MORE lets the system hold back a partly filled segment, so that the data to follow can
    // share it.
    ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL | (viac ? MSG_MORE : 0));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!CakajNaMiesto(fd, cakanie)) return ZapisStal();
        continue;
      }
      return ChybaSystemu("write", errno);
    }
    // With pieces of 100 and 50 bytes and 120 sent, the first is passed over, 20 remain, and the
    // second goes on from byte 20 with 30 left.
    auto zvysok = static_cast<size_t>(r);
    while (prvy < pocet && zvysok >= iov[prvy].iov_len) zvysok -= iov[prvy++].iov_len;
    if (prvy < pocet) {
      iov[prvy].iov_base = static_cast<char*>(iov[prvy].iov_base) + zvysok;
      iov[prvy].iov_len -= zvysok;
    }
  }
  return {};
}

// Returns fewer than n bytes when the file ends early; after an error the count is not returned.
Vysledok<int64_t> PosliSubor(int fd, const zaklad::Subor& subor, int64_t offset, int64_t n,
                             std::chrono::nanoseconds cakanie) {
  // sendfile has no MSG_NOSIGNAL: a peer that went away raises SIGPIPE on this thread.
  // Block it for the call and take a SIGPIPE we caused off the thread again.
  sigset_t pipe, povodna;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &povodna);
  sigset_t cakajuce;
  sigpending(&cakajuce);
  // A SIGPIPE already pending is someone else's and must survive this call.
  const bool uz_cakal = sigismember(&cakajuce, SIGPIPE);

  int64_t poslane = 0;
  Error chyba;
  // sendfile moves this copy and leaves the file's own position alone.
  off_t pos = offset;
  while (poslane < n) {
    size_t kus = static_cast<size_t>(std::min<int64_t>(n - poslane, int64_t{1} << 30));
    ssize_t r = ::sendfile(fd, subor.Deskriptor(), &pos, kus);
    if (r > 0) {
      poslane += r;
      continue;
    }
    if (r == 0) break;  // the file ended
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!CakajNaMiesto(fd, cakanie)) {
        chyba = ZapisStal();
        break;
      }
      continue;
    }
    chyba = ChybaSystemu("sendfile", errno);
    break;
  }

  // Must come before the old mask returns, or our pending SIGPIPE would be delivered at that
  // moment. The zero timeout takes the signal without waiting.
  if (!uz_cakal) {
    sigpending(&cakajuce);
    if (sigismember(&cakajuce, SIGPIPE)) {
      timespec nula{0, 0};
      while (sigtimedwait(&pipe, nullptr, &nula) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &povodna, nullptr);
  if (chyba) return Zle(chyba);
  return poslane;
}

// One attempt only: what the socket does not take is dropped, and failures are not reported.
void PisHned(int fd, std::string_view data) {
  while (::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

// A result of 0 has two meanings: with *nic set nothing has arrived yet, without it the peer has
// finished sending.
Vysledok<size_t> CitajBezCakania(int fd, char* p, size_t n, bool* nic) {
  *nic = false;
  while (true) {
    ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *nic = true;
      return size_t{0};
    }
    return Zle(ChybaSystemu("read", errno));
  }
}

// The count may end inside a piece, and pieces past the sixteenth are left for the next call,
// where Pis would refuse them. Zero means a full socket or nothing to send.
Vysledok<size_t> PisBezCakania(int fd, std::span<const std::string_view> kusy, bool viac) {
  constexpr size_t kMax = 16;
  iovec iov[kMax];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    if (pocet == kMax) break;
    iov[pocet++] = iovec{const_cast<char*>(k.data()), k.size()};
  }
  if (pocet == 0) return size_t{0};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = pocet;
  while (true) {
    ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT | (viac ? MSG_MORE : 0));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return Zle(ChybaSystemu("write", errno));
  }
}

// Needs a non-blocking socket, as sendfile has no MSG_DONTWAIT. SIGPIPE is not blocked here, so
// that is up to the calling thread.
Vysledok<int64_t> PosliSuborBezCakania(int fd, int subor_fd, int64_t offset, int64_t n) {
  off_t pos = offset;
  int64_t poslane = 0;
  while (poslane < n) {
    size_t kus = static_cast<size_t>(std::min<int64_t>(n - poslane, int64_t{1} << 30));
    ssize_t r = ::sendfile(fd, subor_fd, &pos, kus);
    if (r > 0) {
      poslane += r;
      if (static_cast<size_t>(r) < kus) break;  // the socket is full (or the file ended)
      continue;
    }
    if (r == 0) {
      // Progress is reported first; the next call starts at the file's end, moves nothing and
      // returns the error.
      if (poslane > 0) break;
      return Zle(zaklad::ErrUnexpectedEOF);  // the file is shorter than the reply promised
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (poslane > 0) break;  // the error comes again with the next call
    return Zle(ChybaSystemu("sendfile", errno));
  }
  return poslane;
}

// Both descriptors refer to one connection, which stays open until each is closed; a shutdown
// through either affects both.
Vysledok<int> Duplikuj(int fd) {
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) return Zle(ChybaSystemu("dup", errno));
  return d;
}

// povodna_ is used as a sigset_t through a cast, so the build stops if the system's type outgrows
// these bounds.
static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 8);

// Signal masks belong to a thread, so the object must be destroyed on the thread that made it.
BezSigpipe::BezSigpipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, reinterpret_cast<sigset_t*>(povodna_));
  sigset_t cakajuce;
  sigpending(&cakajuce);
  uz_cakal_ = sigismember(&cakajuce, SIGPIPE);
}

BezSigpipe::~BezSigpipe() {
  if (!uz_cakal_) {
    sigset_t pipe, cakajuce;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&cakajuce);
    if (sigismember(&cakajuce, SIGPIPE)) {
      timespec nula{0, 0};
      while (sigtimedwait(&pipe, nullptr, &nula) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(povodna_), nullptr);
}

// Returns 2097152 when the system's limit allows it, else 0, which makes Prijmi leave the buffer
// alone: a limit of 212992 gives 0, one of 4194304 gives 2097152.
int VelkostOdosielania() {
  constexpr int kChcene = 2 << 20;  // the system doubles it for its own bookkeeping
  int fd = ::open("/proc/sys/net/core/wmem_max", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  long max = std::strtol(buf, nullptr, 10);
  return max >= kChcene ? kChcene : 0;
}

// Fills out only on Ok. Preruseny concerns a single attempt and Docasna a shortage of descriptors
// or memory; *chyba is set just for Docasna and Chyba.
Prijatie Prijmi(int listen_fd, Prijate& out, Error* chyba, int sndbuf) {
  sockaddr_storage sa{};
  socklen_t dlzka = sizeof sa;
  int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &dlzka, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      // Where both names share one value, a second case label would not compile.
      case EAGAIN:
#if EAGAIN != EWOULDBLOCK
      case EWOULDBLOCK:
#endif
        return Prijatie::Ziadne;
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case EPERM:
        return Prijatie::Preruseny;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        if (chyba) *chyba = ChybaSystemu("accept", errno);
        return Prijatie::Docasna;
      default:
        if (chyba) *chyba = ChybaSystemu("accept", errno);
        return Prijatie::Chyba;
    }
  }
  int jedna = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &jedna, sizeof jedna);
  if (sndbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  out.fd = fd;
  out.adresa = TextPeera(sa, &out.v6);
  return Prijatie::Ok;
}

// Peeking leaves the byte for the real read. Unread data counts as a peer still there, even if its
// end follows; a peer that closed only its sending side counts as gone.
bool PeerOdisiel(int fd) {
  char b;
  while (true) {
    ssize_t r = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) return false;
    if (r == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// Wakes threads waiting on the socket but keeps the number taken, so it cannot come to mean
// another file under them, as it could after Zavri.
void Vypni(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Zavri(int fd) {
  if (fd >= 0) ::close(fd);
}

// The peer reads to the end of what was sent and then sees the end; answers can still be read
// here.
void VypniZapis(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

// Connects while still blocking and turns non-blocking afterwards, so the caller gets a finished
// connection.
Vysledok<int> PripojLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Zle(ChybaSystemu("socket", errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r;
  while ((r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    // Made before close, which may change errno.
    Error e = ChybaSystemu("connect", errno);
    ::close(fd);
    return Zle(e);
  }
  int jedna = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &jedna, sizeof jedna);
  ::ioctl(fd, FIONBIO, &jedna);
  return fd;
}

void ZavriResetom(int fd) {
  if (fd < 0) return;
  // Linger with zero seconds makes close drop unsent data and send a reset instead of an orderly
  // end.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// True only for an open, quiet connection; data, an end or an error all give false.
bool NicNeprislo(int fd) {
  char b;
  ssize_t r;
  while ((r = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace http::detail::soket
