// Decoding of stored payloads (inside the package only).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/gvcread/container.hpp"
#include "internal/gvcread/rozpocet.hpp"
#include "internal/zaklad/chyba.hpp"

struct ZSTD_DCtx_s;

namespace gvcread {

// Decodes the Zstandard frames of one payload as its stored bytes arrive, with a decoder
// of its own (one thread at a time; any number of decoders at once).
//
// The output never grows beyond dlzka_raw when given, else beyond strop: a payload that
// would is refused with an ErrChecksum error as soon as that is known. The first number
// of that error is the size the first frame declares when it declares too much,
// otherwise the length decoding had reached when it stopped.
//
// With a reservation, memory comes from its budget before it is allocated. A recorded
// dlzka_raw must already be held by it (the caller reserves that before anything is
// read); without one the output is reserved as it grows, and so is the decoder's window
// once the first frame tells its size. Output that passes what the budget has left, or a
// first frame that declares more, fails with the budget's error. After a successful
// Dokonci the reservation holds what the output occupies, for the caller to keep with
// Ponechaj; the window's share goes back with the decoder.
class ZstdDekoder {
 public:
  // ulozene: the number of stored bytes that will come (they bound what can be decoded).
  ZstdDekoder(std::optional<int64_t> dlzka_raw, int64_t ulozene, std::string_view cesta,
              int64_t strop = kMaxDlzkaBezZaznamu, Rezervacia* rez = nullptr);
  ZstdDekoder(const ZstdDekoder&) = delete;
  ZstdDekoder& operator=(const ZstdDekoder&) = delete;
  ~ZstdDekoder();

  // The next stored bytes. After a failure the rest is ignored; the failure is kept.
  void Pridaj(std::string_view kus);
  bool Zlyhal() const { return static_cast<bool>(chyba_); }
  // The whole output, or the first failure (a frame left unfinished is one). Once.
  zaklad::Vysledok<std::string> Dokonci();

 private:
  void Zacni(std::string_view prvy);
  zaklad::Error RezervujOkno(std::string_view prvy);
  void Dekoduj(std::string_view kus);
  zaklad::Error PrilisDlhe(uint64_t dosiahnute) const;
  zaklad::Error ChybaDekodera(std::string_view text) const;

  std::optional<int64_t> dlzka_raw_;
  int64_t ulozene_;
  std::string cesta_;
  int64_t strop_;
  uint64_t limit_;
  uint64_t deklarovane_ = 0;  // by the first frame; 0 when it does not say
  Rezervacia* rez_;
  Rezervacia okno_;
  struct ZrusDekoder {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, ZrusDekoder> d_;
  bool zacal_ = false;
  // A recorded length sizes out_ once and the decoder writes straight into it; without
  // one out_ grows as the output comes.
  bool pevny_ = false;
  bool ramec_otvoreny_ = false;  // the last frame begun is not finished
  std::string out_;
  size_t pos_ = 0;
  size_t pripravene_ = 0;  // out_ is backed with memory up to here
  zaklad::Error chyba_;
};

// All of src at once; with a budget, a recorded dlzka_raw is reserved first and what is
// returned stays reserved.
zaklad::Vysledok<std::string> RozbalZstd(std::string_view src, std::optional<int64_t> dlzka_raw,
                                         std::string_view cesta, int64_t strop = kMaxDlzkaBezZaznamu,
                                         Rozpocet* rozpocet = nullptr);

}  // namespace gvcread
