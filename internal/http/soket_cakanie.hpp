// Waiting on a socket until a deadline, the same on every system, on top of the system's
// one wait (CakajMs in soket_linux.cpp, soket_windows.cpp). For the socket files only.
#pragma once

#include <chrono>

#include "internal/zaklad/chyba.hpp"

namespace http::detail::soket {

enum class Na { Citanie, Zapis };

// The system's wait, at most ms (-1: without a limit): true when fd is ready, or when
// something is wrong with it (the next call on it reports what); false when the time ran
// out first or a signal cut the wait short.
bool CakajMs(int fd, Na na, int ms);
// Until the time koniec at the latest: false when it came first.
bool CakajDo(int fd, Na na, std::chrono::steady_clock::time_point koniec);
// For room to write, at most cakanie from now (nanoseconds::max(): without a limit).
bool CakajNaMiesto(int fd, std::chrono::nanoseconds cakanie);

// The time cakanie from now; time_point::max() for a wait too long to add (no limit).
std::chrono::steady_clock::time_point KoniecPo(std::chrono::nanoseconds cakanie);
// A wait of d in the whole milliseconds the system's waits take: rounded up, so that a
// wait never ends before its deadline, and within 0..INT32_MAX.
int Milisekundy(std::chrono::steady_clock::duration d);

// "read: i/o timeout" and "write: i/o timeout", both wrapping ErrTimeout.
zaklad::Error CitanieStalo();
zaklad::Error ZapisStal();

}  // namespace http::detail::soket
