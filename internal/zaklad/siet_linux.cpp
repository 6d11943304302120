// Interface addresses, the host name and reverse look-ups on Linux.

#include <ifaddrs.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

std::vector<std::string> AdresyRozhrani() {
  ifaddrs* zoznam = nullptr;
  if (::getifaddrs(&zoznam) != 0) return {};
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> uvolni(zoznam, ::freeifaddrs);
  std::vector<std::string> out;
  for (ifaddrs* a = zoznam; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    IP ip;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      ip.b[10] = ip.b[11] = 0xff;
      std::memcpy(ip.b.data() + 12, &sin->sin_addr, 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      std::memcpy(ip.b.data(), &sin6->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip.String());
  }
  return out;
}

Vysledok<std::string> MenoPocitaca() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Zle(Errorf("gethostname: %s", TextChyby(errno)));
  return std::string(buf);
}

namespace {

Vysledok<std::vector<std::string>> SystemovyReverznyDotaz(const std::string& adresa) {
  addrinfo rada{};
  rada.ai_flags = AI_NUMERICHOST;
  rada.ai_family = AF_UNSPEC;
  rada.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (int rc = ::getaddrinfo(adresa.c_str(), nullptr, &rada, &ai); rc != 0) {
    return Zle(Errorf("%s: %s", adresa, ::gai_strerror(rc)));
  }
  char meno[NI_MAXHOST];
  int rc = ::getnameinfo(ai->ai_addr, ai->ai_addrlen, meno, sizeof meno, nullptr, 0, NI_NAMEREQD);
  ::freeaddrinfo(ai);
  if (rc != 0) return Zle(Errorf("%s: %s", adresa, ::gai_strerror(rc)));
  std::string m = meno;
  if (m.size() > 1 && m.back() == '.') m.pop_back();
  return std::vector<std::string>{std::move(m)};
}

}  // namespace

std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit) {
  return ReverzneMena(adresy, limit, SystemovyReverznyDotaz);
}

}  // namespace zaklad
