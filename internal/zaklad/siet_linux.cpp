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
#include "internal/zaklad/siet_sokety.hpp"

namespace zaklad {

std::vector<std::string> AdresyRozhrani() {
  ifaddrs* zoznam = nullptr;
  if (::getifaddrs(&zoznam) != 0) return {};
  // Frees the whole list however the function ends.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> uvolni(zoznam, ::freeifaddrs);
  std::vector<std::string> out;
  for (ifaddrs* a = zoznam; a; a = a->ifa_next) {
    // An interface without an address has a null pointer here, and AdresaSoketu would read through
    // it.
    if (!a->ifa_addr) continue;
    if (auto ip = siet::AdresaSoketu(a->ifa_addr)) out.push_back(ip->String());
  }
  return out;
}

Vysledok<std::string> MenoPocitaca() {
  // One zeroed byte stays beyond the length given to gethostname, so even a cut name ends in NUL.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Zle(Errorf("gethostname: %s", TextChyby(errno)));
  return std::string(buf);
}

void siet::PripravDotazy() {}

// These are EAI codes, not errno values, so TextChyby cannot name them.
std::string siet::TextChybyDotazu(int kod) { return ::gai_strerror(kod); }

}  // namespace zaklad
