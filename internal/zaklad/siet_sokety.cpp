// Socket addresses and reverse look-ups, the same on Linux and on Windows (siet_sokety.hpp).

#include "internal/zaklad/siet_sokety.hpp"

#include <cstring>
#include <vector>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

std::optional<IP> siet::AdresaSoketu(const sockaddr* sa) {
  IP ip;
  if (sa->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
    // An IPv4 address takes the IPv4-mapped IPv6 form: 0xff in bytes 10 and 11, then its four
    // bytes, already in network order, in 12 to 15.
    ip.b[10] = ip.b[11] = 0xff;
    std::memcpy(ip.b.data() + 12, &sin->sin_addr, 4);
    return ip;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::memcpy(ip.b.data(), &sin6->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

namespace {

Vysledok<std::vector<std::string>> SystemovyReverznyDotaz(const std::string& adresa) {
  siet::PripravDotazy();
  addrinfo rada{};
  // The text must already be a numeric address; a host name fails here instead of starting a
  // forward look-up.
  rada.ai_flags = AI_NUMERICHOST;
  rada.ai_family = AF_UNSPEC;
  rada.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (int rc = ::getaddrinfo(adresa.c_str(), nullptr, &rada, &ai); rc != 0) {
    return Zle(Errorf("%s: %s", adresa, siet::TextChybyDotazu(rc)));
  }
  char meno[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name an error; otherwise its digits would come back as
  // if they were the name.
  int rc = ::getnameinfo(ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen), meno, sizeof meno, nullptr, 0,
                         NI_NAMEREQD);
  ::freeaddrinfo(ai);
  if (rc != 0) return Zle(Errorf("%s: %s", adresa, siet::TextChybyDotazu(rc)));
  std::string m = meno;
  // A fully qualified "host.lan." becomes "host.lan"; a lone "." stays, so the name is not
  // emptied.
  if (m.size() > 1 && m.back() == '.') m.pop_back();
  return std::vector<std::string>{std::move(m)};
}

}  // namespace

std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit) {
  return ReverzneMena(adresy, limit, SystemovyReverznyDotaz);
}

}  // namespace zaklad
