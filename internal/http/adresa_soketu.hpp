// Socket addresses for the platform files of the HTTP layer (*_linux.cpp, *_windows.cpp):
// Linux and Winsock share the BSD socket address structures, inet_pton and getaddrinfo,
// so what only reads or fills those lives once, in adresa_soketu.cpp. Never included by
// portable code.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/ip.hpp"

namespace http::detail {

// Where a listener binds.
struct AdresaPocuvania {
  sockaddr_storage sa{};
  socklen_t dlzka = 0;
  bool v6 = false;
  bool obe = false;  // the IPv6 wildcard that takes IPv4 too
};

// The address as Go's net.Listen resolves it: a literal, the wildcard for "" or "::", or a
// name looked up with IPv4 preferred ("listen tcp: lookup H: no such host"); a port outside
// 0..65535 is refused first. On Windows the sockets must be started before.
zaklad::Vysledok<AdresaPocuvania> PrelozPocuvanie(std::string_view address, int port);
// The address ip:port for a connect (a listen address's fields: v6 tells the family).
AdresaPocuvania AdresaCiela(const zaklad::IP& ip, int port);
// The IPv4 wildcard, for a machine without IPv6.
void VsetkyIPv4(AdresaPocuvania& a, int port);
// The address as Go prints it in errors: "127.0.0.1:8471", "[::1]:8471", ":8471".
std::string TextAdresy(const AdresaPocuvania& a, int port);
// The port of a bound socket's address.
int PortAdresy(const sockaddr_storage& sa);
// A peer's address in Go's form ("127.0.0.1:50000", "[::1]:50000"); v6 tells the family.
std::string TextPeera(const sockaddr_storage& sa, bool* v6);

}  // namespace http::detail
