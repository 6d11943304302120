// Listening sockets on Windows (Winsock).

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/server.hpp"
#include "internal/http/soket_windows.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace http {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

SOCKET NovySoket(int rodina) {
  // Not inherited: a child must never hold our port open after we end.
  return ::WSASocketW(rodina, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Vysledok<Listener> Listener::Listen(std::string_view address, int port) {
  zaklad::win::ZapniSockety();
  auto a = detail::PrelozPocuvanie(address, port);
  if (!a) return Zle(a.error());
  const std::string text = detail::TextAdresy(*a, port);
  auto zlyhanie = [&](const char* volanie, int err, SOCKET s) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return Zle(Error::New("listen tcp " + text + ": " + volanie + ": " +
                          zaklad::win::TextChybyWin(static_cast<unsigned long>(err))));
  };

  SOCKET s = NovySoket(a->v6 ? AF_INET6 : AF_INET);
  if (s == INVALID_SOCKET && a->obe && ::WSAGetLastError() == WSAEAFNOSUPPORT) {
    // No IPv6 on this machine: the IPv4 wildcard does the same job.
    detail::VsetkyIPv4(*a, port);
    s = NovySoket(AF_INET);
  }
  if (s == INVALID_SOCKET) return zlyhanie("socket", ::WSAGetLastError(), INVALID_SOCKET);
  // SO_REUSEADDR on Windows would let a second program bind the same port; exclusive use
  // is what SO_REUSEADDR means on Linux for a listener.
  BOOL jedna = TRUE, nula = FALSE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&jedna), sizeof jedna) != 0) {
    return zlyhanie("setsockopt", ::WSAGetLastError(), s);
  }
  if (a->obe) ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&nula), sizeof nula);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a->sa), a->dlzka) != 0) return zlyhanie("bind", ::WSAGetLastError(), s);
  if (::listen(s, SOMAXCONN) != 0) return zlyhanie("listen", ::WSAGetLastError(), s);
  u_long nb = 1;
  if (::ioctlsocket(s, FIONBIO, &nb) != 0) return zlyhanie("ioctlsocket", ::WSAGetLastError(), s);

  sockaddr_storage skutocna{};
  int dlzka = sizeof skutocna;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&skutocna), &dlzka) != 0) {
    return zlyhanie("getsockname", ::WSAGetLastError(), s);
  }
  return Listener(detail::win::Cislo(s), detail::PortAdresy(skutocna));
}

}  // namespace http
