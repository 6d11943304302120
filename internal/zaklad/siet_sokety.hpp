// For the system files of the platform layer only (siet_linux.cpp, siet_windows.cpp): Linux
// and Winsock share the BSD socket address structures and getaddrinfo/getnameinfo, so what
// only reads those lives once, in siet_sokety.cpp. Never included by portable code.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <optional>
#include <string>

#include "internal/zaklad/ip.hpp"

namespace zaklad::siet {

// The address of an IPv4 or IPv6 socket address; nothing for another family.
std::optional<IP> AdresaSoketu(const sockaddr* sa);

// The system's part of a look-up (siet_linux.cpp, siet_windows.cpp): whatever must come
// before the first one, and the text of a getaddrinfo/getnameinfo result code.
void PripravDotazy();
std::string TextChybyDotazu(int kod);

}  // namespace zaklad::siet
