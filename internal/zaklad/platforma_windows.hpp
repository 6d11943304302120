// What the Windows files of the platform layer share; included by *_windows.cpp only.
//
// Paths and texts are UTF-8 everywhere else in the program; the system takes UTF-16, so
// every name is converted at the call. Handles are kept in the int members the portable
// headers declare: Windows keeps kernel handles (files, pipes, processes, sockets) within
// 32 bits so that 32- and 64-bit processes can share them, and documents that truncating
// one and sign-extending it back gives the same handle. -1 (INVALID_HANDLE_VALUE) stays -1.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zaklad::win {

inline HANDLE ZCisla(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
inline int NaCislo(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Siroky(std::string_view s);
std::string Uzky(std::wstring_view s);

// The text of a Win32 error code in Go's words where the program compares or shows them
// the same on every system ("no such file or directory", "access is denied" ...), else the
// system's own message, lower case and without the final period.
std::string TextChybyWin(unsigned long kod);

// An environment variable (UTF-8), empty when unset.
std::string Premenna(const wchar_t* meno);

}  // namespace zaklad::win

namespace zaklad::win {

// WSAStartup once for the program (never undone: sockets may be used until exit).
void ZapniSockety();

}  // namespace zaklad::win
