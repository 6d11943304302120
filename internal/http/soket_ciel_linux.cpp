#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

using Hodiny = std::chrono::steady_clock;

// How often a connect in progress looks at its context.
constexpr std::chrono::milliseconds kKrokPripojenia{20};

int Milisekundy(Hodiny::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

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

enum class Cakanie { Hotovo, Vyprsalo, Zrusene };

// Waits until fd has what udalost asks for, at most cakanie. The source, shut down when ctx
// ends, is watched too (an orderly end of the source is no reason to stop waiting).
Cakanie CakajNa(int fd, short udalost, int zdroj, const zaklad::Kontext& ctx, std::chrono::nanoseconds cakanie) {
  const auto koniec = cakanie >= Hodiny::duration::max() ? Hodiny::time_point::max() : Hodiny::now() + cakanie;
  bool strazit = zdroj != fd;
  while (true) {
    if (ctx.Zruseny()) return Cakanie::Zrusene;
    auto zostava = koniec - Hodiny::now();
    if (zostava <= Hodiny::duration::zero()) return Cakanie::Vyprsalo;
    pollfd p[2] = {{fd, udalost, 0}, {zdroj, 0, 0}};
    int r = ::poll(p, strazit ? 2 : 1, Milisekundy(zostava));
    if (r < 0 && errno != EINTR) return Cakanie::Hotovo;  // the next call reports it
    if (r <= 0) continue;
    if (p[0].revents != 0) return Cakanie::Hotovo;
    // Only the source woke us: shut down by the context, or broken, which the source's
    // next read tells; either way it need not be watched here any more.
    strazit = false;
  }
}

}  // namespace

Vysledok<int> Pripoj(const zaklad::IP& ip, int port, std::chrono::nanoseconds limit, const zaklad::Kontext& ctx) {
  const std::string predpona = "dial tcp " + url::JoinHostPort(ip.String(), std::to_string(port)) + ": ";
  auto chyba = [&](const char* volanie, int err) {
    return Error::New(predpona + volanie + ": " + zaklad::TextChyby(err));
  };
  sockaddr_storage sa{};
  socklen_t dlzka;
  if (ip.JeV4()) {
    auto* s4 = reinterpret_cast<sockaddr_in*>(&sa);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&s4->sin_addr, ip.b.data() + 12, 4);
    dlzka = sizeof(sockaddr_in);
  } else {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&sa);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(s6->sin6_addr.s6_addr, ip.b.data(), 16);
    dlzka = sizeof(sockaddr_in6);
  }
  int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Zle(chyba("socket", errno));
  int jedna = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &jedna, sizeof jedna);

  int r;
  while ((r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), dlzka)) != 0 && errno == EINTR) {
  }
  if (r == 0) return fd;
  if (errno != EINPROGRESS) {
    Error e = chyba("connect", errno);
    ::close(fd);
    return Zle(e);
  }
  const auto koniec = Hodiny::now() + limit;
  while (true) {
    if (ctx.Zruseny()) {
      ::close(fd);
      return Zle(Error::Wrap(predpona + ctx.Dovod().Text(), ctx.Dovod()));
    }
    auto zostava = koniec - Hodiny::now();
    if (zostava <= Hodiny::duration::zero()) {
      ::close(fd);
      return Zle(Error::Wrap(predpona + ErrTimeout.Text(), ErrTimeout));
    }
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, Milisekundy(std::min<Hodiny::duration>(zostava, kKrokPripojenia)));
    if (n < 0 && errno != EINTR) {
      Error e = chyba("poll", errno);
      ::close(fd);
      return Zle(e);
    }
    if (n <= 0) continue;
    int err = 0;
    socklen_t l = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
    if (err == 0) return fd;
    ::close(fd);
    return Zle(chyba("connect", err));
  }
}

Vysledok<size_t> PisKymNeodpovie(int fd, std::span<const std::string_view> kusy, std::chrono::nanoseconds cakanie,
                                 bool* odpoved) {
  *odpoved = false;
  constexpr size_t kMax = 8;
  iovec iov[kMax];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    if (pocet == kMax) return Zle(Error::New("write: too many pieces"));
    iov[pocet++] = iovec{const_cast<char*>(k.data()), k.size()};
  }
  size_t prvy = 0, spolu = 0;
  while (prvy < pocet) {
    msghdr m{};
    m.msg_iov = iov + prvy;
    m.msg_iovlen = pocet - prvy;
    ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Zle(Error::New(std::string("write: ") + zaklad::TextChyby(errno)));
      // Full: wait until it takes more, or until the peer answers (or goes).
      const auto koniec = Hodiny::now() + cakanie;
      while (true) {
        auto zostava = koniec - Hodiny::now();
        if (zostava <= Hodiny::duration::zero()) return Zle(Error::Wrap("write: " + ErrTimeout.Text(), ErrTimeout));
        pollfd p{fd, POLLIN | POLLOUT, 0};
        int n = ::poll(&p, 1, Milisekundy(zostava));
        if (n < 0 && errno != EINTR) return Zle(Error::New(std::string("poll: ") + zaklad::TextChyby(errno)));
        if (n <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
          *odpoved = true;
          return spolu;
        }
        break;
      }
      continue;
    }
    auto zvysok = static_cast<size_t>(r);
    spolu += zvysok;
    while (prvy < pocet && zvysok >= iov[prvy].iov_len) zvysok -= iov[prvy++].iov_len;
    if (prvy < pocet) {
      iov[prvy].iov_base = static_cast<char*>(iov[prvy].iov_base) + zvysok;
      iov[prvy].iov_len -= zvysok;
    }
  }
  return spolu;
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
        const Cakanie c = CakajNa(zdroj, POLLIN, zdroj, ctx, cakanie_citania);
        if (c == Cakanie::Vyprsalo) {
          p.chyba_zdroja = Error::Wrap("read: " + ErrTimeout.Text(), ErrTimeout);
          break;
        }
        if (c == Cakanie::Zrusene) {
          p.chyba_zdroja = Error::Wrap("read: " + ctx.Dovod().Text(), ctx.Dovod());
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
      const Cakanie c = CakajNa(ciel, POLLOUT, zdroj, ctx, cakanie_zapisu);
      if (c == Cakanie::Vyprsalo) {
        p.chyba_ciela = Error::Wrap("write: " + ErrTimeout.Text(), ErrTimeout);
        break;
      }
      if (c == Cakanie::Zrusene) {
        p.chyba_ciela = Error::Wrap("write: " + ctx.Dovod().Text(), ctx.Dovod());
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
