#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/http/slucka.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

Error ChybaSystemu(const char* volanie, int err) { return Error::New(std::string(volanie) + ": " + zaklad::TextChyby(err)); }

}  // namespace

Vysledok<std::unique_ptr<Slucka>> Slucka::Nova() {
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return Zle(ChybaSystemu("epoll_create1", errno));
  int budik = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (budik < 0) {
    Error e = ChybaSystemu("eventfd", errno);
    ::close(ep);
    return Zle(e);
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;  // the wake-up
  if (::epoll_ctl(ep, EPOLL_CTL_ADD, budik, &ev) < 0) {
    Error e = ChybaSystemu("epoll_ctl", errno);
    ::close(budik);
    ::close(ep);
    return Zle(e);
  }
  return std::unique_ptr<Slucka>(new Slucka(ep, budik));
}

Slucka::~Slucka() {
  zahodene_.clear();
  ::close(budik_);
  ::close(ep_);
}

Error Slucka::Sleduj(int fd, Ucastnik* u) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.ptr = u;
  if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) < 0) return ChybaSystemu("epoll_ctl", errno);
  return {};
}

Error Slucka::SledujCitanie(int fd, Ucastnik* u) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = u;
  if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) < 0) return ChybaSystemu("epoll_ctl", errno);
  return {};
}

void Slucka::Nesleduj(int fd) {
  epoll_event ev{};
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, &ev);
}

void Slucka::Zahod(std::unique_ptr<Ucastnik> u) { zahodene_.push_back(std::move(u)); }

void Slucka::Posli(std::function<void()> f) {
  bool zobud;
  {
    std::lock_guard lock(mu_);
    ulohy_.push_back(std::move(f));
    zobud = !zobudena_;
    zobudena_ = true;
  }
  if (zobud) Zobud();
}

void Slucka::Zastav() {
  {
    std::lock_guard lock(mu_);
    zastav_ = true;
    zobudena_ = true;
  }
  Zobud();
}

void Slucka::Obnov() {
  std::lock_guard lock(mu_);
  zastav_ = false;
}

void Slucka::Zobud() {
  uint64_t jedna = 1;
  while (::write(budik_, &jedna, sizeof jedna) < 0 && errno == EINTR) {
  }
}

void Slucka::SpustiUlohy() {
  uint64_t v;
  while (::read(budik_, &v, sizeof v) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mu_);
    spustane_.swap(ulohy_);
    zobudena_ = false;
  }
  for (auto& f : spustane_) f();
  spustane_.clear();
}

void Slucka::DobehniUlohy() {
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (ulohy_.empty()) break;
    }
    SpustiUlohy();
  }
  zahodene_.clear();
}

void Slucka::Bez(const std::function<std::chrono::milliseconds()>& tik) {
  using Hodiny = std::chrono::steady_clock;
  constexpr auto kNikdy = std::chrono::milliseconds::max();
  auto krok = tik();
  auto dalsi = krok == kNikdy ? Hodiny::time_point::max() : Hodiny::now() + krok;
  epoll_event udalosti[256];
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (zastav_) break;
    }
    int cakaj = -1;
    if (tik_teraz_) {
      cakaj = 0;
    } else if (dalsi != Hodiny::time_point::max()) {
      auto zostava = std::chrono::ceil<std::chrono::milliseconds>(dalsi - Hodiny::now()).count();
      cakaj = static_cast<int>(std::clamp<int64_t>(zostava, 0, 1 << 30));
    }
    int n = ::epoll_wait(ep_, udalosti, 256, cakaj);
    if (n < 0 && errno != EINTR) break;  // cannot happen with a valid descriptor
    for (int i = 0; i < n; ++i) {
      auto* u = static_cast<Ucastnik*>(udalosti[i].data.ptr);
      if (!u) {
        SpustiUlohy();
        continue;
      }
      const uint32_t e = udalosti[i].events;
      // A hang-up or error is reported as readiness: the next call on the socket tells which.
      u->Pripravene(e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR), e & (EPOLLOUT | EPOLLHUP | EPOLLERR));
    }
    zahodene_.clear();
    if (tik_teraz_ || (dalsi != Hodiny::time_point::max() && Hodiny::now() >= dalsi)) {
      tik_teraz_ = false;
      krok = tik();
      dalsi = krok == kNikdy ? Hodiny::time_point::max() : Hodiny::now() + krok;
      zahodene_.clear();
    }
  }
  zahodene_.clear();
}

}  // namespace http::detail
