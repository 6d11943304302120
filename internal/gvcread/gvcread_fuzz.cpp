// libFuzzer target: arbitrary bytes as a container (header, footer, catalogue with its
// checks and limits, every row extracted), or as zstd frames for the bounded decoder.
// The first byte chooses, and whether extraction runs within a small memory budget.

#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/gvcread/container.hpp"
#include "internal/gvcread/dekompresia.hpp"
#include "internal/gvcread/rozpocet.hpp"

namespace {

constexpr int64_t kRozpocet = int64_t{256} << 10;

// A budget never gives more than it has, and a payload it let through fits in it.
void OverRozpocet(const gvcread::Rozpocet& r, const zaklad::Vysledok<std::string>& v, int64_t pred) {
  if (r.Zostava() < 0 || r.Zostava() > pred) std::abort();
  if (v && static_cast<int64_t>(v->size()) > pred) std::abort();
}

void Kontajner(std::string_view data, bool s_rozpoctom) {
  gvcread::CitacPamate r(data);
  auto c = gvcread::OpenReaderAt(r, r.Size());
  if (!c) return;
  gvcread::Rozpocet rozpocet(kRozpocet);
  auto ziskaj = [&](const gvc::Row& row) {
    if (!s_rozpoctom) return (void)c->GetFile(row);
    const int64_t pred = rozpocet.Zostava();
    auto v = c->GetFile(row, rozpocet);
    OverRozpocet(rozpocet, v, pred);
  };
  size_t n = 0;
  for (const gvc::Row& row : c->Rows) {
    if (++n > 64) break;
    ziskaj(row);
    // The same row with a checksum that fits, so that the decoder is reached with the
    // lengths and compressions the catalogue gives.
    if (row.Ofset >= 0 && row.Dlzka >= 0 && row.Ofset <= r.Size() && row.Dlzka <= r.Size() - row.Ofset) {
      gvc::Row opraveny = row;
      opraveny.ChecksumXXH =
          static_cast<int64_t>(XXH64(data.data() + row.Ofset, static_cast<size_t>(row.Dlzka), 0));
      ziskaj(opraveny);
    }
  }
}

void Dekoder(uint8_t rezim, std::string_view data) {
  std::optional<int64_t> dlzka_raw;
  if (rezim & 2) dlzka_raw = int64_t{(rezim >> 2) & 0x1f} << 12;
  if (!(rezim & 0x80)) {
    (void)gvcread::RozbalZstd(data, dlzka_raw, "fuzz", int64_t{1} << 20);
    return;
  }
  gvcread::Rozpocet rozpocet(kRozpocet);
  auto v = gvcread::RozbalZstd(data, dlzka_raw, "fuzz", int64_t{1} << 20, &rozpocet);
  OverRozpocet(rozpocet, v, kRozpocet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view zvysok(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    Dekoder(data[0], zvysok);
  } else {
    Kontajner(zvysok, (data[0] & 0x80) != 0);
  }
  return 0;
}
