// What the Windows files of the HTTP layer share: a socket kept in the int the portable
// code passes around (socket handles, like all kernel handles, fit in 32 bits), and the
// text of a Winsock error. Included by *_windows.cpp only.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace http::detail::win {

inline SOCKET S(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }
inline int Cislo(SOCKET s) { return static_cast<int>(static_cast<intptr_t>(s)); }

// "volanie: text".
inline zaklad::Error ChybaSystemu(const char* volanie, int err) {
  return zaklad::Error::New(std::string(volanie) + ": " + zaklad::win::TextChybyWin(static_cast<unsigned long>(err)));
}

}  // namespace http::detail::win
