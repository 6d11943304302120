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
#include "internal/zaklad/siet_sokety.hpp"

namespace zaklad {

void win::ZapniSockety() {
  // A local static is initialised once even when several threads arrive together, so WSAStartup
  // runs a single time per process.
  static const bool zapnute = [] {
    WSADATA d;
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)zapnute;
}

std::vector<std::string> AdresyRozhrani() {
  ULONG velkost = 16 * 1024;
  std::unique_ptr<unsigned char[]> buf;
  // Starting as an overflow lets the loop make its first call.
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few tries with the size asked for.
  for (int pokus = 0; pokus < 4 && rc == ERROR_BUFFER_OVERFLOW; ++pokus) {
    buf = std::make_unique<unsigned char[]>(velkost);
    // On an overflow the call writes the size it needs into velkost, and the next round allocates
    // that much.
    rc = ::GetAdaptersAddresses(AF_UNSPEC,
                                GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &velkost);
  }
  // A buffer still too small after four tries, or another error, gives an empty list rather than a
  // partial one.
  if (rc != NO_ERROR) return {};
  std::vector<std::string> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      if (auto ip = siet::AdresaSoketu(sa)) out.push_back(ip->String());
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
  // On success n has changed from the buffer's size to the name's length without the NUL, so it
  // bounds the view exactly.
  return win::Uzky(std::wstring_view(buf, n));
}

// getaddrinfo fails on Windows until Winsock has been started.
void siet::PripravDotazy() { win::ZapniSockety(); }

// The result codes are Winsock error codes (EAI_NONAME is WSAHOST_NOT_FOUND).
std::string siet::TextChybyDotazu(int kod) { return win::TextChybyWin(static_cast<unsigned long>(kod)); }

}  // namespace zaklad
