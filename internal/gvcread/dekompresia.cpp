#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer
#include "internal/gvcread/dekompresia.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "internal/gvc/chyby.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/format.hpp"

namespace gvcread {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// How far ahead of the decoder the output is backed with memory, and from which size on.
constexpr size_t kNapred = 16 * kMiB;
constexpr size_t kPripravOd = kMiB;

// The most that n stored bytes can decode to: every block yields at most 128 KiB and
// takes at least 4 bytes (a 3-byte header and one byte of content).
uint64_t MozneMaximum(int64_t n) { return (static_cast<uint64_t>(n) / 4 + 1) * (uint64_t{128} << 10); }

bool JeCislo(unsigned long long v) { return v != ZSTD_CONTENTSIZE_UNKNOWN && v != ZSTD_CONTENTSIZE_ERROR; }

// Grows s to n bytes without clearing the new ones; the decoder overwrites them. The
// length is taken from n, not from the callback's argument: GCC 12's library passes the
// grown capacity there instead of the requested size.
void Zvacsi(std::string& s, size_t n) {
  s.resize_and_overwrite(n, [n](char*, size_t) { return n; });
}

}  // namespace

void ZstdDekoder::ZrusDekoder::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

ZstdDekoder::ZstdDekoder(std::optional<int64_t> dlzka_raw, int64_t ulozene, std::string_view cesta, int64_t strop,
                         Rezervacia* rez)
    : dlzka_raw_(dlzka_raw),
      ulozene_(std::max<int64_t>(ulozene, 0)),
      cesta_(cesta),
      strop_(strop),
      limit_(static_cast<uint64_t>(std::max<int64_t>(dlzka_raw ? *dlzka_raw : strop, 0))),
      rez_(rez && rez->rozpocet() ? rez : nullptr),
      okno_(rez_ ? rez_->rozpocet() : nullptr) {}

ZstdDekoder::~ZstdDekoder() = default;

Error ZstdDekoder::PrilisDlhe(uint64_t dosiahnute) const {
  // Decoding stops before the output passes the limit, so all that is known is "more".
  dosiahnute = std::max(dosiahnute, limit_ + 1);
  if (deklarovane_ > dosiahnute) dosiahnute = deklarovane_;
  if (dlzka_raw_) {
    return Errorf("%w: dĺžka po dekompresii %d != %d (%s)", gvc::ErrChecksum, dosiahnute, *dlzka_raw_, cesta_);
  }
  return Errorf("%w: dĺžka po dekompresii presahuje %d B (%s)", gvc::ErrChecksum, strop_, cesta_);
}

Error ZstdDekoder::ChybaDekodera(std::string_view text) const {
  return Errorf("%w: zstd %q: %v", gvc::ErrCompressionUnsupported, cesta_, text);
}

void ZstdDekoder::Zacni(std::string_view prvy) {
  zacal_ = true;
  // A first frame that declares more than the limit is refused before anything is
  // decoded. The declaration is only a claim, so it never sizes the output beyond what
  // the stored bytes could possibly hold.
  const unsigned long long fcs = ZSTD_getFrameContentSize(prvy.data(), prvy.size());
  if (JeCislo(fcs)) {
    deklarovane_ = fcs;
    if (fcs > limit_) {
      chyba_ = PrilisDlhe(fcs);
      return;
    }
  }
  if (rez_ && !dlzka_raw_ && JeCislo(fcs) &&
      fcs > static_cast<uint64_t>(rez_->Drzane() + rez_->rozpocet()->Zostava())) {
    chyba_ = rez_->rozpocet()->Prekroceny(cesta_);
    return;
  }
  d_.reset(ZSTD_createDCtx());
  if (!d_) {
    chyba_ = Error::New("zstd: dekóder sa nedá vytvoriť");
    return;
  }
  uint64_t kapacita = std::min(limit_, MozneMaximum(ulozene_));
  if (dlzka_raw_) {
    // The output is the decoder's window, so it needs no buffer of its own.
    pevny_ = true;
    ZSTD_DCtx_setParameter(d_.get(), ZSTD_d_stableOutBuffer, 1);
  } else {
    kapacita = std::min<uint64_t>(kapacita, JeCislo(fcs) ? fcs : std::max<uint64_t>(4 * ulozene_, kMiB));
    if (rez_) {
      if (Error e = RezervujOkno(prvy)) {
        chyba_ = e;
        return;
      }
      kapacita = std::min<uint64_t>(kapacita, static_cast<uint64_t>(rez_->NajviacDo(static_cast<int64_t>(kapacita))));
    }
  }
  try {
    Zvacsi(out_, static_cast<size_t>(kapacita));
  } catch (const std::bad_alloc&) {
    chyba_ = Errorf("payload %q: nedostatok pamäte", cesta_);
  }
}

// Without a fixed output the decoder keeps a window of its own, as large as the frame
// says (up to zstd's default limit of 128 MiB). It is reserved at the first frame's size,
// rounded up to a power of two, and frames that need a larger one are refused.
Error ZstdDekoder::RezervujOkno(std::string_view prvy) {
  unsigned log = ZSTD_WINDOWLOG_LIMIT_DEFAULT;
  ZSTD_frameHeader h{};
  if (ZSTD_getFrameHeader(&h, prvy.data(), prvy.size()) == 0 && h.frameType == ZSTD_frame) {
    log = ZSTD_WINDOWLOG_MIN;
    while (log < ZSTD_WINDOWLOG_LIMIT_DEFAULT && (uint64_t{1} << log) < h.windowSize) ++log;
  }
  if (!okno_.Aspon(int64_t{1} << log)) return rez_->rozpocet()->Prekroceny(cesta_);
  ZSTD_DCtx_setParameter(d_.get(), ZSTD_d_windowLogMax, static_cast<int>(log));
  return {};
}

void ZstdDekoder::Pridaj(std::string_view kus) {
  if (chyba_ || kus.empty()) return;
  if (!zacal_) Zacni(kus);
  if (chyba_) return;
  try {
    Dekoduj(kus);
  } catch (const std::bad_alloc&) {
    chyba_ = Errorf("payload %q: nedostatok pamäte", cesta_);
  }
}

void ZstdDekoder::Dekoduj(std::string_view kus) {
  ZSTD_inBuffer in{kus.data(), kus.size(), 0};
  auto priprav = [this] {
    if (out_.size() < kPripravOd) return;
    const size_t od = std::max(pripravene_, pos_);
    const size_t po = std::min(out_.size(), pos_ + kNapred);
    if (po > od + kMiB || (po == out_.size() && po > od)) {
      zaklad::PripravNaZapis(out_.data() + od, po - od);
      pripravene_ = po;
    }
  };
  for (;;) {
    if (!pevny_ && pos_ == out_.size()) {
      const bool na_limite = out_.size() >= limit_;
      if (!na_limite) {
        uint64_t chcem = std::min<uint64_t>(limit_, std::max<uint64_t>(2 * out_.size(), kMiB));
        if (rez_) {
          // Growing copies the output into a new buffer, so for a moment both exist.
          const int64_t stare = static_cast<int64_t>(out_.size());
          const int64_t mam = rez_->NajviacDo(stare + static_cast<int64_t>(chcem));
          chcem = std::min<uint64_t>(chcem, static_cast<uint64_t>(std::max<int64_t>(mam - stare, 0)));
        }
        if (chcem > out_.size()) {
          Zvacsi(out_, static_cast<size_t>(chcem));
          pripravene_ = pos_;
        }
        if (rez_) rez_->NanajvysDo(static_cast<int64_t>(out_.size()));
      }
      if (pos_ == out_.size()) {
        // Full at the limit or at the budget: one more byte of output would be too many.
        char bajt;
        ZSTD_outBuffer skuska{&bajt, 1, 0};
        const size_t pred = in.pos;
        const size_t r = ZSTD_decompressStream(d_.get(), &skuska, &in);
        if (ZSTD_isError(r)) {
          chyba_ = ChybaDekodera(ZSTD_getErrorName(r));
          return;
        }
        if (skuska.pos > 0) {
          chyba_ = na_limite ? PrilisDlhe(pos_ + 1) : rez_->rozpocet()->Prekroceny(cesta_);
          return;
        }
        ramec_otvoreny_ = r != 0;
        if (in.pos == in.size) return;
        if (in.pos == pred && r != 0) {
          chyba_ = ChybaDekodera("bez postupu");
          return;
        }
        continue;
      }
    }
    priprav();
    ZSTD_outBuffer o{out_.data(), out_.size(), pos_};
    const size_t pred_in = in.pos;
    const size_t pred_out = pos_;
    const size_t r = ZSTD_decompressStream(d_.get(), &o, &in);
    if (ZSTD_isError(r)) {
      // With the output sized once, a frame that does not fit is reported this way.
      if (pevny_ && ZSTD_getErrorCode(r) == ZSTD_error_dstSize_tooSmall && out_.size() >= limit_) {
        chyba_ = PrilisDlhe(pos_ + 1);
      } else {
        chyba_ = ChybaDekodera(ZSTD_getErrorName(r));
      }
      return;
    }
    pos_ = o.pos;
    ramec_otvoreny_ = r != 0;
    // All given input is used and nothing waits to be flushed (r == 0: the frame is
    // complete; room left: the decoder wrote all it had).
    if (in.pos == in.size && (pevny_ || r == 0 || o.pos < o.size)) return;
    if (pevny_ && in.pos == pred_in && o.pos == pred_out) {
      chyba_ = out_.size() >= limit_ ? PrilisDlhe(pos_ + 1) : ChybaDekodera("Destination buffer is too small");
      return;
    }
  }
}

Vysledok<std::string> ZstdDekoder::Dokonci() {
  if (chyba_) return Zle(chyba_);
  if (ramec_otvoreny_) return Zle(ChybaDekodera(ErrUnexpectedEOF.Text()));
  if (dlzka_raw_ && static_cast<int64_t>(pos_) != *dlzka_raw_) {
    return Zle(Errorf("%w: dĺžka po dekompresii %d != %d (%s)", gvc::ErrChecksum, static_cast<int64_t>(pos_),
                      *dlzka_raw_, cesta_));
  }
  // The buffer is backed with memory up to its size; a much larger one than the output
  // is traded for an exact copy, which for a moment needs both.
  const size_t obsadene = out_.size();
  out_.resize(pos_);
  if (out_.capacity() - pos_ > pos_ / 8 + (size_t{1} << 16) &&
      (!rez_ || rez_->Aspon(static_cast<int64_t>(obsadene + pos_)))) {
    out_.shrink_to_fit();
    if (rez_) rez_->NanajvysDo(static_cast<int64_t>(pos_));
  } else if (rez_) {
    rez_->NanajvysDo(static_cast<int64_t>(obsadene));
  }
  return std::move(out_);
}

Vysledok<std::string> RozbalZstd(std::string_view src, std::optional<int64_t> dlzka_raw, std::string_view cesta,
                                 int64_t strop, Rozpocet* rozpocet) {
  Rezervacia rez(rozpocet);
  if (dlzka_raw && !rez.Aspon(*dlzka_raw)) return Zle(rozpocet->Prekroceny(cesta));
  ZstdDekoder d(dlzka_raw, static_cast<int64_t>(src.size()), cesta, strop, &rez);
  d.Pridaj(src);
  auto out = d.Dokonci();
  if (out) rez.Ponechaj(rez.Drzane());
  return out;
}

}  // namespace gvcread
