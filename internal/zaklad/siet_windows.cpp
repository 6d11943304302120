// Interface addresses, the host name and reverse look-ups on Windows.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

void win::ZapniSockety() {
  static const bool zapnute = [] {
    WSADATA d;
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)zapnute;
}

std::vector<std::string> AdresyRozhrani() {
  ULONG velkost = 16 * 1024;
  std::unique_ptr<unsigned char[]> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries with the size asked for.
  for (int pokus = 0; pokus < 4 && rc == ERROR_BUFFER_OVERFLOW; ++pokus) {
    buf = std::make_unique<unsigned char[]>(velkost);
    rc = ::GetAdaptersAddresses(AF_UNSPEC,
                                GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &velkost);
  }
  if (rc != NO_ERROR) return {};
  std::vector<std::string> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      IP ip;
      if (sa->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
        ip.b[10] = ip.b[11] = 0xff;
        std::memcpy(ip.b.data() + 12, &sin->sin_addr, 4);
      } else if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        std::memcpy(ip.b.data(), &sin6->sin6_addr, 16);
      } else {
        continue;
      }
      out.push_back(ip.String());
    }
  }
  return out;
}

Vysledok<std::string> MenoPocitaca() {
  wchar_t buf[256] = {};
  DWORD n = static_cast<DWORD>(std::size(buf));
  if (!::GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) {
    return Zle(Errorf("gethostname: %s", win::TextChybyWin(::GetLastError())));
  }
  return win::Uzky(std::wstring_view(buf, n));
}

namespace {

Vysledok<std::vector<std::string>> SystemovyReverznyDotaz(const std::string& adresa) {
  win::ZapniSockety();
  addrinfo rada{};
  rada.ai_flags = AI_NUMERICHOST;
  rada.ai_family = AF_UNSPEC;
  rada.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (int rc = ::getaddrinfo(adresa.c_str(), nullptr, &rada, &ai); rc != 0) {
    return Zle(Errorf("%s: %s", adresa, win::TextChybyWin(static_cast<unsigned long>(rc))));
  }
  char meno[NI_MAXHOST];
  int rc = ::getnameinfo(ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen), meno, sizeof meno, nullptr, 0,
                         NI_NAMEREQD);
  ::freeaddrinfo(ai);
  if (rc != 0) return Zle(Errorf("%s: %s", adresa, win::TextChybyWin(static_cast<unsigned long>(rc))));
  std::string m = meno;
  if (m.size() > 1 && m.back() == '.') m.pop_back();
  return std::vector<std::string>{std::move(m)};
}

}  // namespace

std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit) {
  return ReverzneMena(adresy, limit, SystemovyReverznyDotaz);
}

}  // namespace zaklad
