// Opening a container: header, footer, then the catalogue.

#include <array>
#include <cstring>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/catalog.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/zaklad/format.hpp"

namespace gvcread {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// Builds the value from the highest byte down, so it does not depend on the machine's byte order.
// The cast keeps a byte of 0x80 or more from being sign-extended over the bytes already gathered.
// A set top bit gives a negative number, which citajFooter refuses.
int64_t CitajLE64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int64_t>(v);
}

Vysledok<gvc::Header> citajHlavicku(const ReaderAt& r) {
  std::array<char, gvc::kHeaderSize> h{};
  // A file shorter than the whole header fails here with ErrInvalidMagic, before citajFooter looks
  // at the length.
  if (Error e = r.ReadAt(h, 0)) return Zle(Errorf("%w: nedá sa prečítať hlavička: %v", gvc::ErrInvalidMagic, e));
  if (std::string_view(h.data(), gvc::kMagic.size()) != gvc::kMagic) return Zle(gvc::ErrInvalidMagic);
  gvc::Header hdr;
  hdr.Major = static_cast<uint8_t>(h[gvc::kOffsetMajor]);
  if (hdr.Major != gvc::kMajor) return Zle(Errorf("%w: major=%d (podporované 3)", gvc::ErrVersion, int{hdr.Major}));
  hdr.Minor = static_cast<uint8_t>(h[gvc::kOffsetMinor]);
  hdr.ProjektUUID.assign(h.data() + gvc::kOffsetProjektUUID, gvc::kUUIDSize);
  hdr.AutorUUID.assign(h.data() + gvc::kOffsetAutorUUID, gvc::kUUIDSize);
  hdr.CreatedTS = CitajLE64(h.data() + gvc::kOffsetCreated);
  return hdr;
}

// The catalogue offset S, checked against the file size F.
Vysledok<int64_t> citajFooter(const ReaderAt& r, int64_t f) {
  // The sizes are 128 and 16 bytes, so 144 is the shortest length that passes; below it the footer
  // would overlap the header.
  if (f < gvc::kHeaderSize + gvc::kFooterSize) {
    return Zle(Errorf("%w: súbor príliš krátky (%d B)", gvc::ErrInvalidFooter, f));
  }
  std::array<char, gvc::kFooterSize> p{};
  if (Error e = r.ReadAt(p, f - gvc::kFooterSize)) return Zle(Errorf("%w: %v", gvc::ErrInvalidFooter, e));
  if (std::string_view(p.data() + 8, 8) != gvc::kEndMagic) return Zle(gvc::ErrInvalidFooter);
  int64_t s = CitajLE64(p.data());
  // An offset equal to f - kFooterSize passes: the catalogue is then empty, and NacitajKatalog is
  // left to fail on it.
  if (s < gvc::kHeaderSize || s > f - gvc::kFooterSize) {
    return Zle(Errorf("%w: sqlite offset %d mimo rozsah súboru", gvc::ErrInvalidFooter, s));
  }
  return s;
}

Vysledok<Container> parse(const ReaderAt& r, int64_t size) {
  Container c;
  auto hdr = citajHlavicku(r);
  if (!hdr) return Zle(hdr.error());
  c.Header = std::move(*hdr);
  auto s = citajFooter(r, size);
  if (!s) return Zle(s.error());
  c.SqliteOff = *s;
  c.FileSize = size;
  // The catalogue fills the gap up to the footer: with size 1000 and offset 600 it has 1000 - 16 -
  // 600 = 384 bytes. The checks in citajFooter keep this length from going negative.
  if (Error e = NacitajKatalog(r, c.SqliteOff, size - gvc::kFooterSize - c.SqliteOff, c)) return Zle(e);
  return c;
}

}  // namespace

Vysledok<Container> Open(const std::string& path) {
  auto subor = CitacSuboru::Otvor(path);
  if (!subor) return Zle(Errorf("%w: %v", gvc::ErrSourceNotFound, subor.error()));
  auto size = subor->Size();
  if (!size) return Zle(size.error());
  auto c = parse(*subor, *size);
  if (!c) return c;
  // The file itself closes on return, since subor is local; the container gets the path and no
  // reader.
  c->Path = path;
  return c;
}

Vysledok<Container> OpenReaderAt(const ReaderAt& reader, int64_t size) {
  auto c = parse(reader, size);
  if (!c) return c;
  // Only the address is kept, so the reader must outlive the container.
  c->Reader = &reader;
  return c;
}

Vysledok<std::string> ReadProjektUUID(const std::string& path) {
  auto subor = CitacSuboru::Otvor(path);
  if (!subor) return Zle(subor.error());
  constexpr size_t kDlzka = gvc::kOffsetProjektUUID + gvc::kUUIDSize;
  std::array<char, kDlzka> h{};
  // Read like a stream: a file that ends part-way is "unexpected EOF", an empty one "EOF".
  if (Error e = subor->ReadAt(h, 0)) {
    // ReadAt gives ErrEOF in both cases, so a second read of one byte tells them apart: if it
    // succeeds, the file has data, but fewer than the 46 bytes wanted.
    if (e == ErrEOF) {
      std::array<char, 1> prvy{};
      if (!subor->ReadAt(prvy, 0)) e = ErrUnexpectedEOF;
    }
    return Zle(Errorf("%w: %v", gvc::ErrInvalidMagic, e));
  }
  if (std::string_view(h.data(), gvc::kMagic.size()) != gvc::kMagic) return Zle(gvc::ErrInvalidMagic);
  return std::string(h.data() + gvc::kOffsetProjektUUID, gvc::kUUIDSize);
}

}  // namespace gvcread
