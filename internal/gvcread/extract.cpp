// Extracting one payload: read the stored bytes, check them, decompress.
//
// The stored bytes are read in chunks, each hashed and handed to the decoder while it is
// still in the cache, so a large payload costs neither a second buffer of its size nor
// a second pass over memory. The order of the checks is unchanged: a read error comes
// first, then a checksum mismatch (reported even when decoding failed first, since the
// decoder then saw corrupt bytes), and only then what the decoder found.

#include <xxhash.h>

#include <memory>
#include <new>
#include <optional>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/dekompresia.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/gvcread/rozpocet.hpp"
#include "internal/zaklad/format.hpp"

namespace gvcread {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

constexpr size_t kKus = size_t{1} << 20;

struct ZrusStav {
  void operator()(XXH64_state_t* s) const { XXH64_freeState(s); }
};

Vysledok<std::string> extrahuj(const ReaderAt& r, int64_t velkost, const gvc::Row& row, Rozpocet* rozpocet) {
  auto citanie = [&row](const Error& e) { return Zle(Errorf("čítanie payloadu %q: %w", row.Cesta, e)); };
  // The range is checked before anything is allocated, so a row cannot ask for more
  // than the file has.
  if (row.Dlzka < 0) return citanie(Errorf("záporná dĺžka %d", row.Dlzka));
  // Reading nothing cannot run past the end: an empty payload is empty wherever it lies.
  if (row.Dlzka > velkost || (row.Ofset >= 0 && row.Dlzka > 0 && row.Ofset > velkost - row.Dlzka)) {
    return citanie(ErrEOF);
  }
  // Even a read of nothing fails at a negative offset, with the reader's own text.
  if (row.Ofset < 0) {
    if (Error e = r.ReadAt(std::span<char>(), row.Ofset)) return citanie(e);
  }
  const size_t dlzka = static_cast<size_t>(row.Dlzka);
  // What the result will take is reserved before it is allocated; a length that is
  // recorded and too large fails here, before anything is read or decoded.
  Rezervacia rez(rozpocet);
  auto nad_rozpocet = [&] { return Zle(rozpocet->Prekroceny(row.Cesta)); };

  std::unique_ptr<XXH64_state_t, ZrusStav> hash(XXH64_createState());
  if (!hash) throw std::bad_alloc();
  XXH64_reset(hash.get(), 0);
  auto nesedi = [&] { return XXH64_digest(hash.get()) != static_cast<uint64_t>(row.ChecksumXXH); };
  auto zly_checksum = [&row] { return Zle(Errorf("%w: %s", gvc::ErrChecksum, row.Cesta)); };

  if (row.Compression == gvc::kCompressionNone) {
    if (!rez.Aspon(row.Dlzka)) return nad_rozpocet();
    // Straight into the result; nothing else to do with the bytes.
    std::string out;
    out.resize_and_overwrite(dlzka, [dlzka](char*, size_t) { return dlzka; });
    for (size_t hotovo = 0; hotovo < dlzka;) {
      const size_t n = std::min(kKus, dlzka - hotovo);
      if (dlzka >= 4 * kKus) zaklad::PripravNaZapis(out.data() + hotovo, n);
      if (Error e = r.ReadAt(std::span<char>(out.data() + hotovo, n), row.Ofset + static_cast<int64_t>(hotovo))) {
        return citanie(e);
      }
      XXH64_update(hash.get(), out.data() + hotovo, n);
      hotovo += n;
    }
    if (nesedi()) return zly_checksum();
    rez.Ponechaj(row.Dlzka);
    return out;
  }

  const bool zstd = row.Compression == gvc::kCompressionZstd;
  std::optional<ZstdDekoder> dekoder;
  if (zstd) {
    if (row.DlzkaRaw && !rez.Aspon(*row.DlzkaRaw)) return nad_rozpocet();
    dekoder.emplace(row.DlzkaRaw, row.Dlzka, row.Cesta, kMaxDlzkaBezZaznamu, &rez);
  }
  std::string kus;
  const size_t velkost_kusa = std::min(kKus, dlzka);
  kus.resize_and_overwrite(velkost_kusa, [velkost_kusa](char*, size_t) { return velkost_kusa; });
  for (size_t hotovo = 0; hotovo < dlzka;) {
    const size_t n = std::min(kKus, dlzka - hotovo);
    if (Error e = r.ReadAt(std::span<char>(kus.data(), n), row.Ofset + static_cast<int64_t>(hotovo))) {
      return citanie(e);
    }
    XXH64_update(hash.get(), kus.data(), n);
    if (dekoder) dekoder->Pridaj(std::string_view(kus.data(), n));
    hotovo += n;
  }
  if (nesedi()) return zly_checksum();
  if (!zstd) return Zle(Errorf("%w: %s (%s)", gvc::ErrCompressionUnsupported, row.Compression, row.Cesta));
  auto out = dekoder->Dokonci();
  if (out) rez.Ponechaj(rez.Drzane());
  return out;
}

}  // namespace

Vysledok<std::string> Container::GetFile(const gvc::Row& row) const { return ziskaj(row, nullptr); }

Vysledok<std::string> Container::GetFile(const gvc::Row& row, Rozpocet& rozpocet) const {
  return ziskaj(row, &rozpocet);
}

Vysledok<std::string> Container::ziskaj(const gvc::Row& row, Rozpocet* rozpocet) const {
  try {
    if (Reader) return extrahuj(*Reader, FileSize, row, rozpocet);
    auto subor = CitacSuboru::Otvor(Path);
    if (!subor) return Zle(Errorf("%w: %v", gvc::ErrSourceNotFound, subor.error()));
    auto velkost = subor->Size();
    if (!velkost) return Zle(velkost.error());
    return extrahuj(*subor, *velkost, row, rozpocet);
  } catch (const std::bad_alloc&) {
    return Zle(Errorf("payload %q: nedostatok pamäte", row.Cesta));
  }
}

}  // namespace gvcread
