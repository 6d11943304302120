// The reverse proxy's outgoing sockets on Linux: the connect and send calls under
// soket_ciel.cpp, and the passing of a body from socket to socket through a pipe (splice).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/soket_cakanie.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/http/soket_ciel_system.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

using Hodiny = std::chrono::steady_clock;

Error ChybaVolania(const char* volanie, int err) {
  return Error::New(std::string(volanie) + ": " + zaklad::TextChyby(err));
}

// The pipe a thread passes bodies through: kept for the thread's next body, asked for 1 MiB
// so that a large body moves in few calls (the system may grant less).
class Rura {
 public:
  ~Rura() { Zavri(); }
  bool Otvor() {
    if (citaj_ >= 0) return true;
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    citaj_ = fd[0];
    pis_ = fd[1];
    int k = ::fcntl(pis_, F_SETPIPE_SZ, 1 << 20);
    if (k <= 0) k = ::fcntl(pis_, F_GETPIPE_SZ);
    kapacita_ = k > 0 ? static_cast<size_t>(k) : 64 << 10;
    return true;
  }
  // A pipe with bytes left in it is of no use to the next body.
  void Zavri() {
    if (citaj_ < 0) return;
    ::close(citaj_);
    ::close(pis_);
    citaj_ = pis_ = -1;
  }
  int citaj() const { return citaj_; }
  int pis() const { return pis_; }
  size_t kapacita() const { return kapacita_; }

 private:
  int citaj_ = -1, pis_ = -1;
  size_t kapacita_ = 0;
};

// Waits until fd has what udalost asks for (POLLIN: a read, else a write), at most cakanie;
// past it, or once ctx ends, the error of that read or write. The source, shut down when ctx
// ends, is watched too (an orderly end of the source is no reason to stop waiting).
Error CakajNa(int fd, short udalost, int zdroj, const zaklad::Kontext& ctx, std::chrono::nanoseconds cakanie) {
  const bool citanie = udalost == POLLIN;
  const auto koniec = KoniecPo(cakanie);
  bool strazit = zdroj != fd;
  while (true) {
    if (ctx.Zruseny()) return Error::Wrap((citanie ? "read: " : "write: ") + ctx.Dovod().Text(), ctx.Dovod());
    auto zostava = koniec - Hodiny::now();
    if (zostava <= Hodiny::duration::zero()) return citanie ? CitanieStalo() : ZapisStal();
    pollfd p[2] = {{fd, udalost, 0}, {zdroj, 0, 0}};
    int r = ::poll(p, strazit ? 2 : 1, Milisekundy(zostava));
    if (r < 0 && errno != EINTR) return {};  // the next call reports it
    if (r <= 0) continue;
    if (p[0].revents != 0) return {};
    // Only the source woke us: shut down by the context, or broken, which the source's
    // next read tells; either way it need not be watched here any more.
    strazit = false;
  }
}

}  // namespace

Vysledok<int> ZacniPripojenie(const zaklad::IP& ip, int port, bool* hotovo) {
  *hotovo = false;
  const AdresaPocuvania a = AdresaCiela(ip, port);
  int fd = ::socket(a.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Zle(ChybaVolania("socket", errno));
  int jedna = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &jedna, sizeof jedna);
  int r;
  while ((r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.sa), a.dlzka)) != 0 && errno == EINTR) {
  }
  if (r == 0) {
    *hotovo = true;
  } else if (errno != EINPROGRESS) {
    Error e = ChybaVolania("connect", errno);
    ::close(fd);
    return Zle(e);
  }
  return fd;
}

bool PripojenieSkoncilo(int fd, int ms, Error* chyba) {
  pollfd p{fd, POLLOUT, 0};
  int n = ::poll(&p, 1, ms);
  if (n < 0 && errno != EINTR) {
    *chyba = ChybaVolania("poll", errno);
    return true;
  }
  if (n <= 0) return false;
  int err = 0;
  socklen_t l = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
  if (err != 0) *chyba = ChybaVolania("connect", err);
  return true;
}

Vysledok<size_t> PosliCoVezme(int fd, std::span<const std::string_view> kusy) {
  iovec iov[kNajviacKusov];
  size_t pocet = 0;
  for (auto k : kusy.first(std::min(kusy.size(), kNajviacKusov))) iov[pocet++] = iovec{const_cast<char*>(k.data()), k.size()};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = pocet;
  while (true) {
    ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return Zle(ChybaVolania("write", errno));
  }
}

Vysledok<Stav> CakajNaMiestoAleboOdpoved(int fd, int ms) {
  pollfd p{fd, POLLIN | POLLOUT, 0};
  int n = ::poll(&p, 1, ms);
  if (n < 0 && errno != EINTR) return Zle(ChybaVolania("poll", errno));
  if (n <= 0) return Stav::Nic;
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) return Stav::Odpoved;
  return Stav::Miesto;
}

Prepojenie Prepoj(int zdroj, int ciel, int64_t n, const zaklad::Kontext& ctx, std::chrono::nanoseconds cakanie_citania,
                  std::chrono::nanoseconds cakanie_zapisu) {
  thread_local Rura rura;
  Prepojenie p;
  if (!rura.Otvor()) {
    p.nepodporovane = true;
    return p;
  }
  // splice has no MSG_NOSIGNAL: a client that went away would raise SIGPIPE.
  BezSigpipe bez_sigpipe;
  size_t v_rure = 0;
  while (p.odoslane < n) {
    if (v_rure == 0) {
      const size_t chce =
          static_cast<size_t>(std::min<int64_t>(n - p.odoslane, static_cast<int64_t>(rura.kapacita())));
      ssize_t k = ::splice(zdroj, nullptr, rura.pis(), nullptr, chce, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (k > 0) {
        v_rure = static_cast<size_t>(k);
      } else if (k == 0) {
        p.chyba_zdroja = zaklad::ErrUnexpectedEOF;
        break;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (Error e = CakajNa(zdroj, POLLIN, zdroj, ctx, cakanie_citania)) {
          p.chyba_zdroja = e;
          break;
        }
        continue;
      } else if (p.odoslane == 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
        // The system will not splice these (an old kernel, a filter on system calls):
        // nothing has moved yet, so the caller can still copy.
        p.nepodporovane = true;
        break;
      } else {
        p.chyba_zdroja = ChybaVolania("read", errno);
        break;
      }
    }
    ssize_t k = ::splice(rura.citaj(), nullptr, ciel, nullptr, v_rure, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (k > 0) {
      v_rure -= static_cast<size_t>(k);
      p.odoslane += k;
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Error e = CakajNa(ciel, POLLOUT, zdroj, ctx, cakanie_zapisu)) {
        p.chyba_ciela = e;
        break;
      }
      continue;
    }
    p.chyba_ciela = ChybaVolania("write", k < 0 ? errno : EPIPE);
    break;
  }
  if (v_rure > 0) rura.Zavri();
  return p;
}

}  // namespace http::detail::soket
