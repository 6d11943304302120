/*
 * Turns an address and port into a listening TCP socket that is non-blocking and closed on exec.
 * The address is resolved first, then the socket is created, configured, bound and read back for
 * its port. A failing step that is checked ends in one error naming the call.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/server.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http {

using zaklad::Error;
using zaklad::TextChyby;
using zaklad::Vysledok;
using zaklad::Zle;

Vysledok<Listener> Listener::Listen(std::string_view address, int port) {
  auto a = detail::PrelozPocuvanie(address, port);
  if (!a) return Zle(a.error());
  const std::string text = detail::TextAdresy(*a, port);
  // The caller's errno arrives by value, so close cannot overwrite it before the message is built.
  auto zlyhanie = [&](const char* volanie, int err, int fd) {
    if (fd >= 0) ::close(fd);
    return Zle(Error::New("listen tcp " + text + ": " + volanie + ": " + TextChyby(err)));
  };

  int fd = ::socket(a->v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && a->obe && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    // No IPv6 on this machine: the IPv4 wildcard does the same job.
    detail::VsetkyIPv4(*a, port);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) return zlyhanie("socket", errno, -1);
  int jedna = 1, nula = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &jedna, sizeof jedna) < 0) return zlyhanie("setsockopt", errno, fd);
  // Must come before bind; with V6ONLY off, one IPv6 wildcard socket also accepts IPv4 clients.
  if (a->obe) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nula, sizeof nula);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a->sa), a->dlzka) < 0) return zlyhanie("bind", errno, fd);
  // The system caps the backlog at its own maximum (net.core.somaxconn).
  if (::listen(fd, 65535) < 0) return zlyhanie("listen", errno, fd);

  // With port 0 the system picks the port, so it is read from the bound socket.
  sockaddr_storage skutocna{};
  socklen_t dlzka = sizeof skutocna;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&skutocna), &dlzka) < 0) return zlyhanie("getsockname", errno, fd);
  return Listener(fd, detail::PortAdresy(skutocna));
}

}  // namespace http
