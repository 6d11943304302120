// What child processes and their pipes do alike on every system: ownership of the pipe
// handles and the process, and the one thread that starts children (procesy_linux.cpp,
// procesy_windows.cpp hold the system calls).

#include <future>
#include <utility>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {

// Rura::Citaj wraps this when its wait runs out, so a caller can tell a time-out from other read
// errors with Is.
const Error ErrCasRury = Error::New("i/o timeout");
const Error ErrBezZaznamovVerzie = Error::New("programs of this system carry no version record");

// --- Rura ---

Rura::Rura(Rura&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Rura& Rura::operator=(Rura&& o) noexcept {
  if (this != &o) {
    // Our own descriptor is closed before the new one replaces it, or it would leak; moving onto
    // itself must skip this, as it would close the pipe being kept.
    Zavri();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Rura::~Rura() { Zavri(); }

// --- Proces ---

Proces::Proces(int pid, int (&rury)[3], std::vector<int>& dalsie, bool skupina)
    : pid_(pid),
      skupina_(skupina),
      vstup_(std::exchange(rury[0], -1)),
      vystup_(std::exchange(rury[1], -1)),
      chyby_(std::exchange(rury[2], -1)) {
  // Each taken entry becomes -1 in the caller's vector, so that the caller's cleanup does not
  // close it a second time.
  for (int& fd : dalsie) dalsie_.push_back(Rura(std::exchange(fd, -1)));
}

// The source is left with pid -1, so its destructor neither kills nor awaits the child that now
// belongs here.
Proces::Proces(Proces&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      skupina_(o.skupina_),
      stav_(std::move(o.stav_)),
      vstup_(std::move(o.vstup_)),
      vystup_(std::move(o.vystup_)),
      chyby_(std::move(o.chyby_)),
      dalsie_(std::move(o.dalsie_)) {}

// --- Spustac ---

Spustac::Spustac() : vlakno_([this] { Slucka(); }) {}

Spustac::~Spustac() {
  {
    std::lock_guard l(mu_);
    koniec_ = true;
  }
  cv_.notify_all();
  vlakno_.join();
}

void Spustac::Slucka() {
  std::unique_lock l(mu_);
  for (;;) {
    cv_.wait(l, [this] { return koniec_ || !ulohy_.empty(); });
    // Tests the queue, not koniec_: starts queued before the shutdown still run, and their callers
    // get a result.
    if (ulohy_.empty()) return;
    auto uloha = std::move(ulohy_.front());
    ulohy_.pop_front();
    // Unlocked during the start, so other threads can queue theirs meanwhile.
    l.unlock();
    uloha();
    l.lock();
  }
}

// The child is forked on vlakno_, not on the caller's thread, so a child with zomri_s_rodicom
// outlives a short-lived caller.
Vysledok<Proces> Spustac::Spusti(const PrikazProcesu& p) {
  std::packaged_task<Vysledok<Proces>()> uloha([&p] { return Proces::Spusti(p); });
  auto vysledok = uloha.get_future();
  {
    std::lock_guard l(mu_);
    if (koniec_) return Zle(Error::New("spúšťač procesov je zavretý"));
    ulohy_.push_back([&uloha] { uloha(); });
  }
  cv_.notify_all();
  // Blocks until the start has a result; the queued task refers to p and uloha in this frame.
  return vysledok.get();
}

}  // namespace zaklad
