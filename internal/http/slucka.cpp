// The loop's bookkeeping, the same on every system: posted tasks, stopping, the ticks and
// the participants destroyed late. Waiting for the sockets (Kolo), waking (Zobud) and the
// watch lists are the system's (slucka_linux.cpp, slucka_windows.cpp).

#include <algorithm>
#include <cstdint>

#include "internal/http/slucka.hpp"

namespace http::detail {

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

void Slucka::SpustiUlohy() {
  VyprazdniBudik();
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
    if (!Kolo(cakaj)) break;  // cannot happen with valid descriptors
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
