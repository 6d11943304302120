/*
 * Counts memory as reservations taken from one atomic number: a Rezervacia draws bytes from the
 * shared Rozpocet, and hands back those its extraction does not keep.
 */
#include "internal/gvcread/rozpocet.hpp"

#include <algorithm>

#include "internal/zaklad/format.hpp"

namespace gvcread {

const zaklad::Error ErrNadRozpocet = zaklad::Error::New("obsah kontajnera presahuje pamäťový limit");

int64_t Rozpocet::ZoberNajviac(int64_t n) {
  int64_t mam = zostava_.load(std::memory_order_relaxed);
  // A failed exchange reloads mam, so the share is worked out again from what is left now and the
  // balance cannot drop below zero.
  for (;;) {
    const int64_t beriem = std::clamp<int64_t>(n, 0, std::max<int64_t>(mam, 0));
    if (beriem == 0) return 0;
    if (zostava_.compare_exchange_weak(mam, mam - beriem, std::memory_order_relaxed)) return beriem;
  }
}

zaklad::Error Rozpocet::Prekroceny(std::string_view cesta) const {
  constexpr int64_t kMiB = int64_t{1} << 20;
  const std::string limit =
      celkom_ % kMiB == 0 ? zaklad::Sprintf("%d MiB", celkom_ / kMiB) : zaklad::Sprintf("%d B", celkom_);
  return zaklad::Errorf("%w (%s): %s", ErrNadRozpocet, limit, cesta);
}

bool Rezervacia::Aspon(int64_t n) {
  if (!r_ || n <= drzane_) return true;
  const int64_t chyba = n - drzane_;
  const int64_t vzal = r_->ZoberNajviac(chyba);
  // All or nothing: holding 10 and asking for 30 with 15 left, it takes 15, returns them and still
  // holds 10.
  if (vzal < chyba) {
    r_->Vrat(vzal);
    return false;
  }
  drzane_ = n;
  return true;
}

int64_t Rezervacia::NajviacDo(int64_t n) {
  if (!r_) return n;
  if (n > drzane_) drzane_ += r_->ZoberNajviac(n - drzane_);
  return drzane_;
}

void Rezervacia::NanajvysDo(int64_t n) {
  if (r_ && drzane_ > n) {
    r_->Vrat(drzane_ - n);
    drzane_ = n;
  }
}

void Rezervacia::Ponechaj(int64_t n) {
  if (r_ && drzane_ > n) r_->Vrat(drzane_ - n);
  // With nothing held any more, the destructor returns nothing and the kept bytes stay taken.
  drzane_ = 0;
}

}  // namespace gvcread
