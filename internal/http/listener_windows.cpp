// Listening sockets on Windows (Winsock).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <utility>

#include "internal/http/server.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace http {

using url::JoinHostPort;
using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

SOCKET S(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

struct Adresa {
  sockaddr_storage sa{};
  int dlzka = 0;
  bool v6 = false;
  bool obe = false;  // the IPv6 wildcard that takes IPv4 too
};

// The address as Go's net.Listen resolves it: a literal, the wildcard for "" or a name
// looked up with IPv4 preferred.
Vysledok<Adresa> Preloz(std::string_view address, int port) {
  Adresa a;
  std::string host(address);
  auto nastav4 = [&](in_addr ip) {
    auto* s = reinterpret_cast<sockaddr_in*>(&a.sa);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<uint16_t>(port));
    s->sin_addr = ip;
    a.dlzka = sizeof(sockaddr_in);
  };
  auto nastav6 = [&](const in6_addr& ip, uint32_t zona) {
    auto* s = reinterpret_cast<sockaddr_in6*>(&a.sa);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(static_cast<uint16_t>(port));
    s->sin6_addr = ip;
    s->sin6_scope_id = zona;
    a.dlzka = sizeof(sockaddr_in6);
    a.v6 = true;
  };
  in_addr ip4;
  in6_addr ip6;
  if (host.empty() || host == "::") {
    nastav6(in6addr_any, 0);
    a.obe = true;
    return a;
  }
  if (inet_pton(AF_INET, host.c_str(), &ip4) == 1) {
    nastav4(ip4);
    return a;
  }
  if (inet_pton(AF_INET6, host.c_str(), &ip6) == 1) {
    nastav6(ip6, 0);
    return a;
  }
  addrinfo rada{};
  rada.ai_socktype = SOCK_STREAM;
  rada.ai_flags = AI_ADDRCONFIG;
  addrinfo* vysledok = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &rada, &vysledok) != 0 || !vysledok) {
    return Zle(Error::New("listen tcp: lookup " + host + ": no such host"));
  }
  const addrinfo* vybrany = vysledok;
  for (const addrinfo* i = vysledok; i; i = i->ai_next) {
    if (i->ai_family == AF_INET) {
      vybrany = i;
      break;
    }
  }
  if (vybrany->ai_family == AF_INET) {
    nastav4(reinterpret_cast<const sockaddr_in*>(vybrany->ai_addr)->sin_addr);
  } else {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(vybrany->ai_addr);
    nastav6(s6->sin6_addr, s6->sin6_scope_id);
  }
  freeaddrinfo(vysledok);
  return a;
}

// The address as Go prints it in errors: "127.0.0.1:8471", "[::1]:8471", ":8471".
std::string TextAdresy(const Adresa& a, int port) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (a.obe) return ":" + std::to_string(port);
  if (a.v6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.sa)->sin6_addr, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.sa)->sin_addr, buf, sizeof buf);
  }
  return JoinHostPort(buf, std::to_string(port));
}

SOCKET NovySoket(int rodina) {
  // Not inherited: a child must never hold our port open after we end.
  return ::WSASocketW(rodina, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Vysledok<Listener> Listener::Listen(std::string_view address, int port) {
  if (port < 0 || port > 65535) return Zle(Errorf("listen tcp: address %d: invalid port", port));
  zaklad::win::ZapniSockety();
  auto a = Preloz(address, port);
  if (!a) return Zle(a.error());
  const std::string text = TextAdresy(*a, port);
  auto zlyhanie = [&](const char* volanie, int err, SOCKET s) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return Zle(Error::New("listen tcp " + text + ": " + volanie + ": " +
                          zaklad::win::TextChybyWin(static_cast<unsigned long>(err))));
  };

  SOCKET s = NovySoket(a->v6 ? AF_INET6 : AF_INET);
  if (s == INVALID_SOCKET && a->obe && ::WSAGetLastError() == WSAEAFNOSUPPORT) {
    // No IPv6 on this machine: the IPv4 wildcard does the same job.
    std::memset(&a->sa, 0, sizeof a->sa);
    auto* s4 = reinterpret_cast<sockaddr_in*>(&a->sa);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(static_cast<uint16_t>(port));
    s4->sin_addr.s_addr = htonl(INADDR_ANY);
    a->dlzka = sizeof(sockaddr_in);
    a->v6 = a->obe = false;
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
  int skutocny_port = skutocna.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<const sockaddr_in6*>(&skutocna)->sin6_port)
                          : ntohs(reinterpret_cast<const sockaddr_in*>(&skutocna)->sin_port);
  return Listener(static_cast<int>(static_cast<intptr_t>(s)), skutocny_port);
}

Listener::Listener(Listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)), port_(o.port_) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::closesocket(S(fd_));
    fd_ = std::exchange(o.fd_, -1);
    port_ = o.port_;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::closesocket(S(fd_));
}

int Listener::Uvolni() { return std::exchange(fd_, -1); }

}  // namespace http
