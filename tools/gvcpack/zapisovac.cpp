/*
 * Writes a container front to back: header, payloads, catalogue image, then a footer that says
 * where the catalogue starts. Bytes reach the file through Zapis, which also advances pozicia_,
 * the source of the recorded offsets. Pridaj collects rows in memory and Uzavri turns them into
 * the catalogue, after which the writer refuses further work.
 */
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "tools/gvcpack/zapisovac.hpp"

#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <cerrno>

namespace gvcpack {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// Lowest byte first, whatever the machine's order: 258 becomes 02 01 and six zero bytes. The
// unsigned copy makes negative values shift predictably, so -1 gives eight ff bytes.
void ZapisLE64(char* p, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

}  // namespace

Vysledok<Zapisovac> Zapisovac::Vytvor(const std::string& cesta, const gvc::Header& h) {
  // Checked before the file is opened, so a bad UUID does not truncate an existing file.
  if (h.ProjektUUID.size() != gvc::kUUIDSize || h.AutorUUID.size() != gvc::kUUIDSize) {
    return Zle(Errorf("UUID musí mať %d znakov: %q, %q", gvc::kUUIDSize, h.ProjektUUID, h.AutorUUID));
  }
  std::FILE* f = zaklad::OtvorStdio(cesta, "wb");
  if (!f) return Zle(Errorf("open %s: %s", cesta, zaklad::TextChyby(errno)));
  Zapisovac z(f, cesta);
  std::array<char, gvc::kHeaderSize> hdr{};
  gvc::kMagic.copy(hdr.data(), gvc::kMagic.size());
  hdr[gvc::kOffsetMajor] = static_cast<char>(h.Major);
  hdr[gvc::kOffsetMinor] = static_cast<char>(h.Minor);
  h.ProjektUUID.copy(hdr.data() + gvc::kOffsetProjektUUID, gvc::kUUIDSize);
  h.AutorUUID.copy(hdr.data() + gvc::kOffsetAutorUUID, gvc::kUUIDSize);
  ZapisLE64(hdr.data() + gvc::kOffsetCreated, h.CreatedTS);
  if (Error e = z.Zapis(std::string_view(hdr.data(), hdr.size()))) return Zle(e);
  return z;
}

Zapisovac::Zapisovac(Zapisovac&& o) noexcept
    : f_(o.f_), cesta_(std::move(o.cesta_)), pozicia_(o.pozicia_), rows_(std::move(o.rows_)),
      meta_(std::move(o.meta_)) {
  // Without this both destructors would close the same stream.
  o.f_ = nullptr;
}

Zapisovac::~Zapisovac() {
  if (f_) std::fclose(f_);
}

Error Zapisovac::Zapis(std::string_view data) {
  if (!f_) return Error::New("zapisovač je už zatvorený");
  if (std::fwrite(data.data(), 1, data.size(), f_) != data.size()) {
    return Errorf("write %s: %s", cesta_, zaklad::TextChyby(errno));
  }
  pozicia_ += static_cast<int64_t>(data.size());
  return {};
}

Vysledok<int64_t> Zapisovac::PridajBajty(std::string_view data) {
  // Taken before Zapis moves the position past the data.
  int64_t ofset = pozicia_;
  if (Error e = Zapis(data)) return Zle(e);
  return ofset;
}

Vysledok<gvc::Row> Zapisovac::Pridaj(const Polozka& p) {
  std::string komprimovane;
  std::string_view ulozene = p.Data;
  if (p.Compression == gvc::kCompressionZstd) {
    // Checked here because zstd clamps an out-of-range level instead of rejecting it.
    if (p.Uroven < ZSTD_minCLevel() || p.Uroven > ZSTD_maxCLevel()) {
      return Zle(Errorf("zstd úroveň %d mimo rozsahu %d..%d", p.Uroven, ZSTD_minCLevel(), ZSTD_maxCLevel()));
    }
    // With this much room compression cannot fail for lack of space. Empty data still yields a
    // short frame, so Dlzka is then above zero while DlzkaRaw is 0.
    komprimovane.resize(ZSTD_compressBound(p.Data.size()));
    size_t n = ZSTD_compress(komprimovane.data(), komprimovane.size(), p.Data.data(), p.Data.size(), p.Uroven);
    if (ZSTD_isError(n)) return Zle(Errorf("zstd %q: %s", p.Cesta, ZSTD_getErrorName(n)));
    komprimovane.resize(n);
    ulozene = komprimovane;
  } else if (p.Compression != gvc::kCompressionNone) {
    return Zle(Errorf("neznáma kompresia %q (%s)", p.Compression, p.Cesta));
  }
  auto ofset = PridajBajty(ulozene);
  if (!ofset) return Zle(ofset.error());
  gvc::Row r;
  r.ID = static_cast<int64_t>(rows_.size()) + 1;
  r.Cesta = p.Cesta;
  r.Ofset = *ofset;
  r.Dlzka = static_cast<int64_t>(ulozene.size());
  r.DlzkaRaw = static_cast<int64_t>(p.Data.size());
  r.MimeTyp = p.MimeTyp.empty() ? MimeTyp(p.Cesta) : p.MimeTyp;
  r.Compression = p.Compression;
  // Hashes the stored bytes, not the original ones. Hashes from 2^63 up become negative in the
  // signed column.
  r.ChecksumXXH = static_cast<int64_t>(XXH64(ulozene.data(), ulozene.size(), 0));
  r.LodUroven = p.LodUroven;
  rows_.push_back(r);
  // The caller gets a copy; changes meant for the catalogue must go through Riadky().
  return r;
}

Error Zapisovac::Uzavri(std::span<const std::string> sql_navyse) {
  if (!f_) return Error::New("zapisovač je už zatvorený");
  // Built before anything is written, so a catalogue error leaves the file open and its contents
  // unextended.
  auto obraz = Katalog(rows_, meta_, sql_navyse);
  if (!obraz) return obraz.error();
  const int64_t s = pozicia_;
  if (Error e = Zapis(*obraz)) return e;
  std::array<char, gvc::kFooterSize> footer{};
  ZapisLE64(footer.data(), s);
  gvc::kEndMagic.copy(footer.data() + 8, gvc::kEndMagic.size());
  if (Error e = Zapis(std::string_view(footer.data(), footer.size()))) return e;
  std::FILE* f = f_;
  // Cleared first because fclose ends the stream even when it fails, and the destructor must not
  // close it again. Buffered write errors may surface only in that call.
  f_ = nullptr;
  if (std::fclose(f) != 0) return Errorf("close %s: %s", cesta_, zaklad::TextChyby(errno));
  return {};
}

}  // namespace gvcpack
