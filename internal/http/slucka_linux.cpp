/*
 * Waits on an epoll set holding the watched sockets and one eventfd, whose null data pointer marks
 * it as the wake-up. Zobud writes to the eventfd, which ends the wait in Kolo; Kolo then runs the
 * posted tasks, and passes other events to the participant stored in their data pointer. The set
 * does not own participants, so one must outlive the round's events.
 */
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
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
    // Taken before close, which may change errno.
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
  // Edge-triggered, since a level-triggered EPOLLOUT would end every wait while a socket has room.
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.ptr = u;
  if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) < 0) return ChybaSystemu("epoll_ctl", errno);
  return {};
}

Error Slucka::SledujCitanie(int fd, Ucastnik* u) {
  epoll_event ev{};
  // Level-triggered: connections left unaccepted are reported again in the next round.
  ev.events = EPOLLIN;
  ev.data.ptr = u;
  if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) < 0) return ChybaSystemu("epoll_ctl", errno);
  return {};
}

void Slucka::Nesleduj(int fd) {
  epoll_event ev{};
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, &ev);
}

void Slucka::Zobud() {
  uint64_t jedna = 1;
  while (::write(budik_, &jedna, sizeof jedna) < 0 && errno == EINTR) {
  }
}

void Slucka::VyprazdniBudik() {
  uint64_t v;
  // One read resets the counter, however many writes it holds; at zero it fails with EAGAIN, which
  // ends the loop.
  while (::read(budik_, &v, sizeof v) < 0 && errno == EINTR) {
  }
}

bool Slucka::Kolo(int ms) {
  epoll_event udalosti[256];
  int n = ::epoll_wait(ep_, udalosti, 256, ms);
  // A signal counts as a round without events, so Bez carries on.
  if (n < 0) return errno == EINTR;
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
  return true;
}

}  // namespace http::detail
