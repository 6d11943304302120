// The event loop on Windows: WSAPoll over the watched sockets and a loopback UDP socket
// that wakes it for Posli and Zastav (a socket of the loop's own, so a stop never waits on
// a shut-down connection being reported ready). Edge-triggered readiness is rebuilt from
// what the socket calls report (slucka_windows.hpp).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "internal/http/slucka.hpp"
#include "internal/http/slucka_windows.hpp"
#include "internal/http/soket_windows.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
using win::ChybaSystemu;
using win::Cislo;
using win::S;
namespace {

struct Sledovany {
  Slucka::Ucastnik* u = nullptr;
  bool pocuvanie = false;  // a listening socket: watched for reading as long as it is
  bool citanie = true;     // readiness to read is to be reported
  bool zapis = true;
};

// Every loop's watched sockets, under one lock: the loops are few and the lock short.
struct Register {
  std::mutex mu;
  int dalsie_cislo = 0;
  std::unordered_map<int, std::unordered_map<int, Sledovany>> slucky;  // loop -> fd -> watch
  std::unordered_map<int, int> vlastnik;                              // fd -> loop
};

Register& Reg() {
  static Register r;
  return r;
}

Sledovany* Najdi(Register& r, int fd) {
  auto v = r.vlastnik.find(fd);
  if (v == r.vlastnik.end()) return nullptr;
  auto& m = r.slucky[v->second];
  auto it = m.find(fd);
  return it == m.end() ? nullptr : &it->second;
}

void Odober(Register& r, int slucka, int fd) {
  r.slucky[slucka].erase(fd);
  if (auto v = r.vlastnik.find(fd); v != r.vlastnik.end() && v->second == slucka) r.vlastnik.erase(v);
}

}  // namespace

namespace slucka_win {

void CakaNaCitanie(int fd) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  if (Sledovany* s = Najdi(r, fd)) s->citanie = true;
}

void CakaNaZapis(int fd) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  if (Sledovany* s = Najdi(r, fd)) s->zapis = true;
}

void Zabudni(int fd) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  if (auto v = r.vlastnik.find(fd); v != r.vlastnik.end()) Odober(r, v->second, fd);
}

}  // namespace slucka_win

Vysledok<std::unique_ptr<Slucka>> Slucka::Nova() {
  zaklad::win::ZapniSockety();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Zle(ChybaSystemu("socket", ::WSAGetLastError()));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int dlzka = sizeof a;
  u_long jedna = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &dlzka) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::ioctlsocket(s, FIONBIO, &jedna) != 0) {
    Error e = ChybaSystemu("wake-up socket", ::WSAGetLastError());
    ::closesocket(s);
    return Zle(e);
  }
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  const int cislo = r.dalsie_cislo++;
  r.slucky[cislo];
  return std::unique_ptr<Slucka>(new Slucka(cislo, Cislo(s)));
}

Slucka::~Slucka() {
  zahodene_.clear();
  ::closesocket(S(budik_));
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  for (auto& [fd, _] : r.slucky[ep_]) {
    if (auto v = r.vlastnik.find(fd); v != r.vlastnik.end() && v->second == ep_) r.vlastnik.erase(v);
  }
  r.slucky.erase(ep_);
}

Error Slucka::Sleduj(int fd, Ucastnik* u) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  r.slucky[ep_][fd] = Sledovany{u, false, true, true};
  r.vlastnik[fd] = ep_;
  return {};
}

Error Slucka::SledujCitanie(int fd, Ucastnik* u) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  r.slucky[ep_][fd] = Sledovany{u, true, true, false};
  r.vlastnik[fd] = ep_;
  return {};
}

void Slucka::Nesleduj(int fd) {
  Register& r = Reg();
  std::lock_guard lock(r.mu);
  Odober(r, ep_, fd);
}

void Slucka::Zobud() {
  const char b = 1;
  ::send(S(budik_), &b, 1, 0);
}

void Slucka::VyprazdniBudik() {
  char b[64];
  while (::recv(S(budik_), b, sizeof b, 0) > 0) {
  }
}

bool Slucka::Kolo(int ms) {
  thread_local std::vector<WSAPOLLFD> p;
  Register& r = Reg();
  p.clear();
  p.push_back(WSAPOLLFD{S(budik_), POLLRDNORM, 0});
  {
    std::lock_guard lock(r.mu);
    for (const auto& [fd, s] : r.slucky[ep_]) {
      const SHORT u = static_cast<SHORT>((s.pocuvanie || s.citanie ? POLLRDNORM : 0) | (s.zapis ? POLLWRNORM : 0));
      if (u) p.push_back(WSAPOLLFD{S(fd), u, 0});
    }
  }
  int n = ::WSAPoll(p.data(), static_cast<ULONG>(p.size()), ms);
  if (n < 0) return false;
  if (n > 0 && p[0].revents) SpustiUlohy();
  for (size_t i = 1; n > 0 && i < p.size(); ++i) {
    const SHORT e = p[i].revents;
    if (!e) continue;
    const int fd = Cislo(p[i].fd);
    Ucastnik* u = nullptr;
    bool citanie = false, zapis = false;
    {
      std::lock_guard lock(r.mu);
      auto& m = r.slucky[ep_];
      auto it = m.find(fd);
      if (it == m.end()) continue;  // no longer watched: an earlier owner closed it
      if (e & POLLNVAL) {
        Odober(r, ep_, fd);
        continue;
      }
      Sledovany& s = it->second;
      // A hang-up or error is reported as readiness: the next call on the socket tells which.
      citanie = (s.pocuvanie || s.citanie) && (e & (POLLRDNORM | POLLHUP | POLLERR));
      zapis = s.zapis && (e & (POLLWRNORM | POLLHUP | POLLERR));
      if (citanie && !s.pocuvanie) s.citanie = false;
      if (zapis) s.zapis = false;
      u = s.u;
    }
    if (citanie || zapis) u->Pripravene(citanie, zapis);
  }
  return true;
}

}  // namespace http::detail
