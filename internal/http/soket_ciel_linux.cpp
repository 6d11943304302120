#include <arpa/inet.h>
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

}  // namespace http::detail::soket
