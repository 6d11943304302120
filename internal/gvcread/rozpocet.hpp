// How much memory the payloads of one container may take together.
//
// A budget is shared by every thread that extracts payloads of one container (or of one
// view): each extraction reserves what it is about to allocate before it allocates it,
// so threads at work side by side can never hold more than the budget between them. What
// a successful extraction returns stays reserved for as long as the budget lives (the
// caller holds the bytes); a failed one gives its reservation back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace gvcread {

// What a loaded viewer application may occupy in memory as a whole. Real applications
// take tens of MiB.
inline constexpr int64_t kRozpocetAplikacie = int64_t{512} << 20;

// "obsah kontajnera presahuje pamäťový limit": a payload did not fit into what was left
// of the budget. The error carries it as its cause and names the limit and the payload.
extern const zaklad::Error ErrNadRozpocet;

class Rozpocet {
 public:
  explicit Rozpocet(int64_t celkom) : celkom_(celkom), zostava_(celkom) {}
  Rozpocet(const Rozpocet&) = delete;
  Rozpocet& operator=(const Rozpocet&) = delete;

  // Takes up to n bytes (n > 0), as many as are left; returns how many it took.
  int64_t ZoberNajviac(int64_t n);
  void Vrat(int64_t n) { zostava_.fetch_add(n, std::memory_order_relaxed); }

  int64_t Celkom() const { return celkom_; }
  int64_t Zostava() const { return zostava_.load(std::memory_order_relaxed); }

  // "obsah kontajnera presahuje pamäťový limit (512 MiB): PATH".
  zaklad::Error Prekroceny(std::string_view cesta) const;

 private:
  const int64_t celkom_;
  std::atomic<int64_t> zostava_;
};

// The part of a budget that one extraction holds. Without a budget (nullptr) every
// request succeeds. Given back when destroyed, unless Ponechaj hands it to the result.
// One thread at a time.
class Rezervacia {
 public:
  explicit Rezervacia(Rozpocet* r) : r_(r) {}
  Rezervacia(const Rezervacia&) = delete;
  Rezervacia& operator=(const Rezervacia&) = delete;
  ~Rezervacia() {
    if (r_ && drzane_ > 0) r_->Vrat(drzane_);
  }

  // Holds at least n bytes from now on; false, holding what it held, when the budget
  // has less left than that needs.
  bool Aspon(int64_t n);
  // Holds as much of n bytes as the budget can give; returns what it holds then.
  int64_t NajviacDo(int64_t n);
  // Gives back what it holds beyond n.
  void NanajvysDo(int64_t n);
  // The result keeps n bytes of the reservation taken for good; the rest goes back.
  void Ponechaj(int64_t n);

  int64_t Drzane() const { return drzane_; }
  Rozpocet* rozpocet() const { return r_; }

 private:
  Rozpocet* r_;
  int64_t drzane_ = 0;
};

}  // namespace gvcread
