#include "internal/pluginy/protokol/riadky.hpp"

#include <cstring>

namespace protokol {

CitacRiadkov::CitacRiadkov(Zdroj zdroj) : zdroj_(std::move(zdroj)), buf_(kBufferCitania, '\0') {}

CitacRiadkov::Stav CitacRiadkov::Dalsi() {
  if (koniec_ != Stav::Riadok) return koniec_;
  dlhy_.clear();
  for (;;) {
    if (zac_ < kon_) {
      const char* z = buf_.data() + zac_;
      const void* lf = std::memchr(z, '\n', kon_ - zac_);
      if (lf != nullptr) {
        const size_t n = static_cast<size_t>(static_cast<const char*>(lf) - z);
        if (dlhy_.size() + n + 1 > kMaxRiadok) return koniec_ = Stav::Pridlhy;
        zac_ += n + 1;
        if (dlhy_.empty()) {
          riadok_ = std::string_view(z, n);
        } else {
          dlhy_.append(z, n);
          riadok_ = dlhy_;
        }
        return Stav::Riadok;
      }
      // No line feed in the buffer: keep the part and read on.
      const size_t n = kon_ - zac_;
      if (dlhy_.size() + n + 1 > kMaxRiadok) return koniec_ = Stav::Pridlhy;
      dlhy_.append(z, n);
      zac_ = kon_ = 0;
    } else {
      zac_ = kon_ = 0;
    }
    auto r = zdroj_(std::span<char>(buf_.data(), buf_.size()));
    if (!r || *r == 0) {
      if (!r) chyba_ = r.error();
      koniec_ = r ? Stav::Koniec : Stav::Chyba;
      if (!dlhy_.empty()) {
        // The last line had no line feed: it is still handed out first.
        riadok_ = dlhy_;
        return Stav::Riadok;
      }
      return koniec_;
    }
    kon_ = *r;
  }
}

}  // namespace protokol
