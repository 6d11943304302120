// Socket addresses, the same on Linux and on Windows (adresa_soketu.hpp).

#include "internal/http/adresa_soketu.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include <cstring>
#include <string>

#include "internal/url/url.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/siet_sokety.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// Writes an IPv4 address into the generic storage, with the port in network byte order and the
// length that the socket calls expect for this family. It leaves v6 and obe as they are, so the
// caller must pass a fresh structure or reset them. The port must already be in 0..65535, as the
// cast keeps only the low 16 bits.
void Nastav4(AdresaPocuvania& a, in_addr ip, int port) {
  auto* s = reinterpret_cast<sockaddr_in*>(&a.sa);
  s->sin_family = AF_INET;
  s->sin_port = htons(static_cast<uint16_t>(port));
  s->sin_addr = ip;
  a.dlzka = sizeof(sockaddr_in);
}

void Nastav6(AdresaPocuvania& a, const in6_addr& ip, uint32_t zona, int port) {
  auto* s = reinterpret_cast<sockaddr_in6*>(&a.sa);
  s->sin6_family = AF_INET6;
  s->sin6_port = htons(static_cast<uint16_t>(port));
  s->sin6_addr = ip;
  // The zone is the interface index that a link-local address needs to be reachable; 0 means none.
  s->sin6_scope_id = zona;
  a.dlzka = sizeof(sockaddr_in6);
  a.v6 = true;
}

}  // namespace

AdresaPocuvania AdresaCiela(const zaklad::IP& ip, int port) {
  AdresaPocuvania a;
  if (ip.JeV4()) {
    in_addr ip4;
    std::memcpy(&ip4, ip.b.data() + 12, 4);
    Nastav4(a, ip4, port);
  } else {
    in6_addr ip6;
    std::memcpy(&ip6, ip.b.data(), 16);
    Nastav6(a, ip6, 0, port);
  }
  return a;
}

Vysledok<AdresaPocuvania> PrelozPocuvanie(std::string_view address, int port) {
  if (port < 0 || port > 65535) return Zle(zaklad::Errorf("listen tcp: address %d: invalid port", port));
  AdresaPocuvania a;
  std::string host(address);
  in_addr ip4;
  in6_addr ip6;
  if (host.empty() || host == "::") {
    Nastav6(a, in6addr_any, 0, port);
    a.obe = true;
    return a;
  }
  if (inet_pton(AF_INET, host.c_str(), &ip4) == 1) {
    Nastav4(a, ip4, port);
    return a;
  }
  if (inet_pton(AF_INET6, host.c_str(), &ip6) == 1) {
    Nastav6(a, ip6, 0, port);
    return a;
  }
  // The family stays 0, which is AF_UNSPEC, so both families are returned; the socket type avoids
  // repeated entries for the same address.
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
    Nastav4(a, reinterpret_cast<const sockaddr_in*>(vybrany->ai_addr)->sin_addr, port);
  } else {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(vybrany->ai_addr);
    Nastav6(a, s6->sin6_addr, s6->sin6_scope_id, port);
  }
  // Only now, because vybrany points into this list until its address has been copied.
  freeaddrinfo(vysledok);
  return a;
}

void VsetkyIPv4(AdresaPocuvania& a, int port) {
  // The storage may still hold a longer IPv6 address, whose bytes would otherwise remain behind
  // the IPv4 fields.
  std::memset(&a.sa, 0, sizeof a.sa);
  in_addr vsetky{};
  vsetky.s_addr = htonl(INADDR_ANY);
  Nastav4(a, vsetky, port);
  a.v6 = a.obe = false;
}

std::string TextAdresy(const AdresaPocuvania& a, int port) {
  char buf[INET6_ADDRSTRLEN] = "";
  // The port printed is the argument, not the one stored in sa.
  if (a.obe) return ":" + std::to_string(port);
  if (a.v6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.sa)->sin6_addr, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.sa)->sin_addr, buf, sizeof buf);
  }
  return url::JoinHostPort(buf, std::to_string(port));
}

int PortAdresy(const sockaddr_storage& sa) {
  // Any family other than AF_INET6 is read as IPv4.
  return sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port)
                                  : ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
}

std::string TextPeera(const sockaddr_storage& sa, bool* v6) {
  *v6 = sa.ss_family == AF_INET6;
  // An address that cannot be converted is printed as an empty IP instead of failing.
  const zaklad::IP ip = zaklad::siet::AdresaSoketu(reinterpret_cast<const sockaddr*>(&sa)).value_or(zaklad::IP{});
  return url::JoinHostPort(ip.String(), std::to_string(PortAdresy(sa)));
}

}  // namespace http::detail
