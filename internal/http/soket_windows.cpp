// The server's socket calls on Windows (Winsock). Handles live in the int the portable
// code passes around: socket handles, like all kernel handles, fit in 32 bits.
// There is no SIGPIPE to guard against; a send to a peer that left fails with an error.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/http/soket.hpp"
#include "internal/http/slucka_windows.hpp"
#include "internal/http/soket_windows.hpp"

#include "internal/http/adresa_soketu.hpp"
#include "internal/http/http.hpp"
#include "internal/http/soket_cakanie.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
using win::ChybaSystemu;
using win::Cislo;
using win::S;
namespace {

// Codes after which the calls here treat the socket as not ready rather than broken.
bool Nepripravene(int e) { return e == WSAEWOULDBLOCK || e == WSAETIMEDOUT || e == WSAEINPROGRESS; }

// A receive of what is there; *nic when nothing is.
Vysledok<size_t> CitajChvilu(int fd, char* p, size_t n, bool* nic) {
  *nic = false;
  while (true) {
    // recv takes an int length, so a larger request is cut and simply returns less. Winsock has no
    // MSG_DONTWAIT: that this does not wait rests on the socket being non-blocking.
    int r = ::recv(S(fd), p, static_cast<int>(std::min<size_t>(n, INT32_MAX)), 0);
    if (r >= 0) return static_cast<size_t>(r);
    int e = ::WSAGetLastError();
    if (e == WSAEINTR) continue;
    if (Nepripravene(e)) {
      *nic = true;
      return size_t{0};
    }
    // After Vypni on this side, recv fails with WSAESHUTDOWN; it is passed on as 0, the same as
    // the peer's orderly end, so a woken reader just finishes.
    if (e == WSAESHUTDOWN || e == WSAECONNABORTED) return size_t{0};
    return Zle(ChybaSystemu("read", e));
  }
}

}  // namespace

// WSAPoll gives 0 only when the time runs out. Its failure, a negative value, counts as ready, and
// the caller's next call then reports the error.
bool CakajMs(int fd, Na na, int ms) {
  WSAPOLLFD p{S(fd), static_cast<SHORT>(na == Na::Citanie ? POLLRDNORM : POLLWRNORM), 0};
  return ::WSAPoll(&p, 1, ms) != 0;
}

// From here on recv and send wait inside Winsock, so the time limits, which are looked at only
// after a not-ready code, no longer bound them.
void Blokuj(int fd) {
  u_long nula = 0;
  ::ioctlsocket(S(fd), FIONBIO, &nula);
}

Vysledok<size_t> Citaj(int fd, char* p, size_t n, std::chrono::nanoseconds cakanie) {
  // One deadline for all rounds: a wakeup that brings no data does not start the limit again.
  const auto koniec = std::chrono::steady_clock::now() + cakanie;
  while (true) {
    bool nic = false;
    auto r = CitajChvilu(fd, p, n, &nic);
    // Errors, data and the end of the stream (0 with nic false) all go back as they are; only an
    // empty socket leads to a wait.
    if (!r || !nic) return r;
    if (!CakajDo(fd, Na::Citanie, koniec)) return Zle(CitanieStalo());
  }
}

Vysledok<size_t> CitajBezCakania(int fd, char* p, size_t n, bool* nic) {
  auto r = CitajChvilu(fd, p, n, nic);
  // slucka_win is told when the socket looks drained. With n at 4096, a read of 1000 bytes or none
  // at all counts as drained, while a full 4096 does not, since more may be there and the caller
  // should read on. An end or an error needs no further wait.
  if (r && (*nic || (*r > 0 && *r < n))) slucka_win::CakaNaCitanie(fd);
  return r;
}

// The flag for more data to come has no effect here. The count may stop inside a piece, and pieces
// past the sixteenth wait for the next call.
Vysledok<size_t> PisBezCakania(int fd, std::span<const std::string_view> kusy, bool) {
  constexpr size_t kMax = 16;
  WSABUF buf[kMax];
  size_t pocet = 0, spolu = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    if (pocet == kMax) break;
    buf[pocet++] = WSABUF{static_cast<ULONG>(std::min<size_t>(k.size(), INT32_MAX)), const_cast<char*>(k.data())};
    // Adds up what was really offered, not what the caller passed, so that a smaller count from
    // WSASend can only mean that the socket filled up.
    spolu += buf[pocet - 1].len;
  }
  if (pocet == 0) return size_t{0};
  while (true) {
    DWORD poslane = 0;
    if (::WSASend(S(fd), buf, static_cast<DWORD>(pocet), &poslane, 0, nullptr, nullptr) == 0) {
      if (poslane < spolu) slucka_win::CakaNaZapis(fd);
      return static_cast<size_t>(poslane);
    }
    int e = ::WSAGetLastError();
    if (e == WSAEINTR) continue;
    if (Nepripravene(e)) {
      // Nothing was taken, so the wait for room is announced here as well; without it the caller
      // would get 0 with no wait for writing asked for.
      slucka_win::CakaNaZapis(fd);
      return size_t{0};
    }
    return Zle(ChybaSystemu("write", e));
  }
}

// Returns the bytes the socket took, 0 when it was full from the start. An error is returned only
// if this call moved nothing; otherwise the progress goes back first.
Vysledok<int64_t> PosliSuborBezCakania(int fd, int subor_fd, int64_t offset, int64_t n) {
  // No sendfile: a piece is read and offered; what the socket did not take is read again
  // next time.
  char kus[64 << 10];
  int64_t poslane = 0;
  while (poslane < n) {
    OVERLAPPED o{};
    const int64_t od = offset + poslane;
    // The position is split into two 32-bit halves: 5 GiB (5368709120) becomes Offset 1073741824
    // and OffsetHigh 1.
    o.Offset = static_cast<DWORD>(od);
    o.OffsetHigh = static_cast<DWORD>(od >> 32);
    DWORD precitane = 0;
    const DWORD chcem = static_cast<DWORD>(std::min<int64_t>(n - poslane, sizeof kus));
    if (!::ReadFile(zaklad::win::ZCisla(subor_fd), kus, chcem, &precitane, &o)) {
      const DWORD e = ::GetLastError();
      // With a position given, reading at the file's end may fail with this code instead of
      // returning zero bytes; both take the same path below.
      if (e != ERROR_HANDLE_EOF) {
        if (poslane > 0) break;
        return Zle(Error::New("read: " + zaklad::win::TextChybyWin(e)));
      }
      precitane = 0;
    }
    if (precitane == 0) {
      if (poslane > 0) break;
      return Zle(zaklad::ErrUnexpectedEOF);  // the file is shorter than the reply promised
    }
    const std::string_view k(kus, precitane);
    auto r = PisBezCakania(fd, std::span(&k, 1), false);
    if (!r) {
      if (poslane > 0) break;  // the error comes again with the next call
      return Zle(r.error());
    }
    // Advances by what was sent, not by what was read: if 20000 of 65536 bytes went out, the next
    // call reads again from byte 20000. PisBezCakania has by then asked for the wait for room.
    poslane += static_cast<int64_t>(*r);
    if (*r < precitane) break;  // the socket is full
  }
  return poslane;
}

// The copy has the same access, is not inherited by child processes, and must be closed separately
// from the original.
Vysledok<int> Duplikuj(int fd) {
  HANDLE kopia = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), zaklad::win::ZCisla(fd), ::GetCurrentProcess(), &kopia, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return Zle(Error::New("dup: " + zaklad::win::TextChybyWin(::GetLastError())));
  }
  return zaklad::win::NaCislo(kopia);
}

// Windows has no SIGPIPE: a send to a peer that left fails with an error of its own.
BezSigpipe::BezSigpipe() {}
BezSigpipe::~BezSigpipe() {}

// Zero makes Prijmi skip SO_SNDBUF, leaving the buffer's size to the system.
int VelkostOdosielania() { return 0; }

// Returns success only when every piece went out; after an error some bytes may already be sent.
// Each wait for room gets the full cakanie.
Error Pis(int fd, std::span<const std::string_view> kusy, bool, std::chrono::nanoseconds cakanie) {
  constexpr size_t kMax = 16;
  WSABUF buf[kMax];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    // Refused before anything is sent, so the peer never sees the start of a message that cannot
    // be finished.
    if (pocet == kMax) return Error::New("write: too many pieces");
    buf[pocet++] = WSABUF{static_cast<ULONG>(k.size()), const_cast<char*>(k.data())};
  }
  size_t prvy = 0;
  while (prvy < pocet) {
    DWORD poslane = 0;
    if (::WSASend(S(fd), buf + prvy, static_cast<DWORD>(pocet - prvy), &poslane, 0, nullptr, nullptr) != 0) {
      int e = ::WSAGetLastError();
      if (e == WSAEINTR) continue;
      if (Nepripravene(e)) {
        if (!CakajNaMiesto(fd, cakanie)) return ZapisStal();
        continue;
      }
      return ChybaSystemu("write", e);
    }
    // With pieces of 10, 20 and 30 bytes and 25 sent, the first is done, 15 remain, and the second
    // continues at byte 15 with 5 left; the third is untouched.
    size_t zvysok = poslane;
    while (prvy < pocet && zvysok >= buf[prvy].len) zvysok -= buf[prvy++].len;
    if (prvy < pocet) {
      buf[prvy].buf += zvysok;
      buf[prvy].len -= static_cast<ULONG>(zvysok);
    }
  }
  return {};
}

// The count falls short of n when the file ends first. A read or write error returns no count,
// though earlier pieces may have gone out.
Vysledok<int64_t> PosliSubor(int fd, const zaklad::Subor& subor, int64_t offset, int64_t n,
                             std::chrono::nanoseconds cakanie) {
  // Read and sent a piece at a time; TransmitFile would need the socket for itself.
  std::vector<char> kus(size_t{256} << 10);
  int64_t poslane = 0;
  while (poslane < n) {
    const size_t chcem = static_cast<size_t>(std::min<int64_t>(n - poslane, static_cast<int64_t>(kus.size())));
    auto r = subor.CitajNa(std::span(kus.data(), chcem), offset + poslane);
    if (!r) return Zle(r.error());
    if (*r == 0) break;  // the file ended
    const std::string_view k(kus.data(), *r);
    // Each piece that goes out is progress: the stall limit starts again with the next.
    if (Error e = Pis(fd, std::span(&k, 1), false, cakanie)) return Zle(e);
    // Pis sends a whole piece or fails, so everything read is sent by now, and a short read only
    // makes the next piece start sooner.
    poslane += static_cast<int64_t>(*r);
  }
  return poslane;
}

// Makes a single attempt and ignores its outcome: data that does not fit is lost.
void PisHned(int fd, std::string_view data) {
  // Only when the socket takes data now: a send into a full buffer would wait.
  if (!CakajMs(fd, Na::Zapis, 0)) return;
  ::send(S(fd), data.data(), static_cast<int>(std::min<size_t>(data.size(), INT32_MAX)), 0);
}

// out is written only on Ok, and its socket then belongs to the caller. *chyba is set for Docasna
// and Chyba alone, and may be left out by passing null.
Prijatie Prijmi(int listen_fd, Prijate& out, Error* chyba, int sndbuf) {
  sockaddr_storage sa{};
  int dlzka = sizeof sa;
  SOCKET s = ::accept(S(listen_fd), reinterpret_cast<sockaddr*>(&sa), &dlzka);
  if (s == INVALID_SOCKET) {
    int e = ::WSAGetLastError();
    switch (e) {
      case WSAEWOULDBLOCK:
        return Prijatie::Ziadne;
      case WSAEINTR:
      // The peer gave up while still in the queue; the listening socket itself can go on.
      case WSAECONNRESET:
      case WSAECONNABORTED:
        return Prijatie::Preruseny;
      case WSAEMFILE:
      case WSAENOBUFS:
        if (chyba) *chyba = ChybaSystemu("accept", e);
        return Prijatie::Docasna;
      default:
        if (chyba) *chyba = ChybaSystemu("accept", e);
        return Prijatie::Chyba;
    }
  }
  // Never inherited by a child; non-blocking as the listening socket it came from.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long jedna = 1;
  ::ioctlsocket(s, FIONBIO, &jedna);
  BOOL bez_nagla = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bez_nagla), sizeof bez_nagla);
  if (sndbuf > 0) ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sndbuf), sizeof sndbuf);
  out.fd = Cislo(s);
  out.adresa = TextPeera(sa, &out.v6);
  return Prijatie::Ok;
}

// The zero-length poll comes first because a peek on a blocking socket would wait for data. Unread
// data means the peer counts as present, and peeking leaves it for the real read.
bool PeerOdisiel(int fd) {
  if (!CakajMs(fd, Na::Citanie, 0)) return false;
  char b;
  int r = ::recv(S(fd), &b, 1, MSG_PEEK);
  if (r > 0) return false;
  if (r == 0) return true;
  return !Nepripravene(::WSAGetLastError());
}

// The handle stays valid until Zavri, so threads still using it fail or finish instead of touching
// a different socket that got the same number.
void Vypni(int fd) {
  if (fd >= 0) ::shutdown(S(fd), SD_BOTH);
}

void Zavri(int fd) {
  if (fd < 0) return;
  // Must precede closesocket: once closed, the number may be given to a new socket, and forgetting
  // it then would hit that one.
  slucka_win::Zabudni(fd);
  ::closesocket(S(fd));
}

// Ends sending only; the peer's remaining data can still be read.
void VypniZapis(int fd) {
  if (fd >= 0) ::shutdown(S(fd), SD_SEND);
}

Vysledok<int> PripojLoopback(int port) {
  // Winsock refuses socket calls until the process has started it, so this comes before the first
  // one.
  zaklad::win::ZapniSockety();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Zle(ChybaSystemu("socket", ::WSAGetLastError()));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The code is fetched before closesocket, which may replace the last error.
    Error e = ChybaSystemu("connect", ::WSAGetLastError());
    ::closesocket(s);
    return Zle(e);
  }
  BOOL jedna = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&jedna), sizeof jedna);
  // Set only after connect, which therefore waits for its result instead of returning
  // WSAEWOULDBLOCK.
  u_long nb = 1;
  ::ioctlsocket(s, FIONBIO, &nb);
  return Cislo(s);
}

void ZavriResetom(int fd) {
  if (fd < 0) return;
  // Zero seconds of linger turn the close into a reset, and data not yet sent is thrown away.
  linger l{1, 0};
  ::setsockopt(S(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  slucka_win::Zabudni(fd);
  ::closesocket(S(fd));
}

// True while the connection is open and silent. Once the poll reports something, waiting data, an
// end or a real failure gives false, and only a not-ready code still gives true.
bool NicNeprislo(int fd) {
  if (!CakajMs(fd, Na::Citanie, 0)) return true;
  char b;
  int r = ::recv(S(fd), &b, 1, MSG_PEEK);
  return r < 0 && Nepripravene(::WSAGetLastError());
}

}  // namespace http::detail::soket
