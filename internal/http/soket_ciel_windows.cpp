// The outgoing sockets of the reverse proxy on Windows: a non-blocking connect watched
// with WSAPoll a few milliseconds at a time (for the context), and a write that gives way
// to an early answer.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "internal/http/http.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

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

std::string Text(int e) { return zaklad::win::TextChybyWin(static_cast<unsigned long>(e)); }

}  // namespace

Vysledok<int> Pripoj(const zaklad::IP& ip, int port, std::chrono::nanoseconds limit, const zaklad::Kontext& ctx) {
  const std::string predpona = "dial tcp " + url::JoinHostPort(ip.String(), std::to_string(port)) + ": ";
  auto chyba = [&](const char* volanie, int err) { return Error::New(predpona + volanie + ": " + Text(err)); };
  zaklad::win::ZapniSockety();
  sockaddr_storage sa{};
  int dlzka;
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
    std::memcpy(&s6->sin6_addr, ip.b.data(), 16);
    dlzka = sizeof(sockaddr_in6);
  }
  SOCKET s = ::WSASocketW(sa.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Zle(chyba("socket", ::WSAGetLastError()));
  const int fd = static_cast<int>(static_cast<intptr_t>(s));
  BOOL jedna = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&jedna), sizeof jedna);
  u_long nb = 1;
  ::ioctlsocket(s, FIONBIO, &nb);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), dlzka) == 0) return fd;
  if (int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) {
    ::closesocket(s);
    return Zle(chyba("connect", e));
  }
  const auto koniec = Hodiny::now() + limit;
  while (true) {
    if (ctx.Zruseny()) {
      ::closesocket(s);
      return Zle(Error::Wrap(predpona + ctx.Dovod().Text(), ctx.Dovod()));
    }
    auto zostava = koniec - Hodiny::now();
    if (zostava <= Hodiny::duration::zero()) {
      ::closesocket(s);
      return Zle(Error::Wrap(predpona + ErrTimeout.Text(), ErrTimeout));
    }
    WSAPOLLFD p{s, POLLWRNORM, 0};
    int n = ::WSAPoll(&p, 1, Milisekundy(std::min<Hodiny::duration>(zostava, kKrokPripojenia)));
    if (n < 0) {
      Error e = chyba("poll", ::WSAGetLastError());
      ::closesocket(s);
      return Zle(e);
    }
    if (n == 0) continue;
    int err = 0;
    int l = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &l);
    if (err == 0 && !(p.revents & (POLLERR | POLLHUP))) return fd;
    ::closesocket(s);
    return Zle(chyba("connect", err ? err : WSAECONNREFUSED));
  }
}

Vysledok<size_t> PisKymNeodpovie(int fd, std::span<const std::string_view> kusy, std::chrono::nanoseconds cakanie,
                                 bool* odpoved) {
  *odpoved = false;
  constexpr size_t kMax = 8;
  WSABUF buf[kMax];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    if (pocet == kMax) return Zle(Error::New("write: too many pieces"));
    buf[pocet++] = WSABUF{static_cast<ULONG>(std::min<size_t>(k.size(), INT32_MAX)), const_cast<char*>(k.data())};
  }
  const SOCKET s = static_cast<SOCKET>(static_cast<intptr_t>(fd));
  size_t prvy = 0, spolu = 0;
  while (prvy < pocet) {
    DWORD poslane = 0;
    if (::WSASend(s, buf + prvy, static_cast<DWORD>(pocet - prvy), &poslane, 0, nullptr, nullptr) != 0) {
      int e = ::WSAGetLastError();
      if (e == WSAEINTR) continue;
      if (e != WSAEWOULDBLOCK) return Zle(Error::New("write: " + Text(e)));
      // Full: wait until it takes more, or until the peer answers (or goes).
      const auto koniec = Hodiny::now() + cakanie;
      while (true) {
        auto zostava = koniec - Hodiny::now();
        if (zostava <= Hodiny::duration::zero()) return Zle(Error::Wrap("write: " + ErrTimeout.Text(), ErrTimeout));
        WSAPOLLFD p{s, POLLRDNORM | POLLWRNORM, 0};
        int n = ::WSAPoll(&p, 1, Milisekundy(zostava));
        if (n < 0) return Zle(Error::New("poll: " + Text(::WSAGetLastError())));
        if (n == 0) continue;
        if (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) {
          *odpoved = true;
          return spolu;
        }
        break;
      }
      continue;
    }
    size_t zvysok = poslane;
    spolu += zvysok;
    while (prvy < pocet && zvysok >= buf[prvy].len) zvysok -= buf[prvy++].len;
    if (prvy < pocet) {
      buf[prvy].buf += zvysok;
      buf[prvy].len -= static_cast<ULONG>(zvysok);
    }
  }
  return spolu;
}

// Windows has no call that moves bytes between two sockets by itself: the caller copies.
Prepojenie Prepoj(int, int, int64_t, const zaklad::Kontext&, std::chrono::nanoseconds, std::chrono::nanoseconds) {
  Prepojenie p;
  p.nepodporovane = true;
  return p;
}

}  // namespace http::detail::soket
