// The reverse proxy's outgoing sockets on Windows: the Winsock calls under soket_ciel.cpp
// (a non-blocking connect watched with WSAPoll, a send of what the socket takes). Windows
// cannot pass bytes between two sockets by itself.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/http/soket_ciel_system.hpp"
#include "internal/http/soket_windows.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
using win::ChybaSystemu;
using win::Cislo;
using win::S;

Vysledok<int> ZacniPripojenie(const zaklad::IP& ip, int port, bool* hotovo) {
  *hotovo = false;
  zaklad::win::ZapniSockety();
  const AdresaPocuvania a = AdresaCiela(ip, port);
  SOCKET s = ::WSASocketW(a.v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Zle(ChybaSystemu("socket", ::WSAGetLastError()));
  BOOL jedna = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&jedna), sizeof jedna);
  u_long nb = 1;
  ::ioctlsocket(s, FIONBIO, &nb);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a.sa), a.dlzka) == 0) {
    *hotovo = true;
  } else if (int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) {
    ::closesocket(s);
    return Zle(ChybaSystemu("connect", e));
  }
  return Cislo(s);
}

bool PripojenieSkoncilo(int fd, int ms, Error* chyba) {
  WSAPOLLFD p{S(fd), POLLWRNORM, 0};
  int n = ::WSAPoll(&p, 1, ms);
  if (n < 0) {
    *chyba = ChybaSystemu("poll", ::WSAGetLastError());
    return true;
  }
  if (n == 0) return false;
  int err = 0;
  int l = sizeof err;
  ::getsockopt(S(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &l);
  // A failed connect shows as POLLERR or POLLHUP; SO_ERROR gives the reason when it has one.
  if (err != 0 || (p.revents & (POLLERR | POLLHUP))) *chyba = ChybaSystemu("connect", err ? err : WSAECONNREFUSED);
  return true;
}

Vysledok<size_t> PosliCoVezme(int fd, std::span<const std::string_view> kusy) {
  WSABUF buf[kNajviacKusov];
  size_t pocet = 0;
  for (auto k : kusy.first(std::min(kusy.size(), kNajviacKusov))) {
    const auto dlzka = static_cast<ULONG>(std::min<size_t>(k.size(), INT32_MAX));
    buf[pocet++] = WSABUF{dlzka, const_cast<char*>(k.data())};
    // A piece cut to what one buffer holds must be sent to its end before the next one.
    if (dlzka < k.size()) break;
  }
  while (true) {
    DWORD poslane = 0;
    if (::WSASend(S(fd), buf, static_cast<DWORD>(pocet), &poslane, 0, nullptr, nullptr) == 0) return size_t{poslane};
    int e = ::WSAGetLastError();
    if (e == WSAEINTR) continue;
    if (e == WSAEWOULDBLOCK) return size_t{0};
    return Zle(ChybaSystemu("write", e));
  }
}

Vysledok<Stav> CakajNaMiestoAleboOdpoved(int fd, int ms) {
  WSAPOLLFD p{S(fd), POLLRDNORM | POLLWRNORM, 0};
  int n = ::WSAPoll(&p, 1, ms);
  if (n < 0) return Zle(ChybaSystemu("poll", ::WSAGetLastError()));
  if (n == 0) return Stav::Nic;
  if (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) return Stav::Odpoved;
  return Stav::Miesto;
}

Prepojenie Prepoj(int, int, int64_t, const zaklad::Kontext&, std::chrono::nanoseconds, std::chrono::nanoseconds) {
  Prepojenie p;
  p.nepodporovane = true;
  return p;
}

}  // namespace http::detail::soket
