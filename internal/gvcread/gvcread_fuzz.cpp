// libFuzzer target: arbitrary bytes as a container (header, footer, catalogue, every
// row extracted), or as zstd frames for the bounded decoder. The first byte chooses.

#include <xxhash.h>

#include <cstdint>
#include <string_view>

#include "internal/gvcread/container.hpp"
#include "internal/gvcread/dekompresia.hpp"

namespace {

void Kontajner(std::string_view data) {
  gvcread::CitacPamate r(data);
  auto c = gvcread::OpenReaderAt(r, r.Size());
  if (!c) return;
  size_t n = 0;
  for (const gvc::Row& row : c->Rows) {
    if (++n > 64) break;
    (void)c->GetFile(row);
    // The same row with a checksum that fits, so that the decoder is reached with the
    // lengths and compressions the catalogue gives.
    if (row.Ofset >= 0 && row.Dlzka >= 0 && row.Ofset <= r.Size() && row.Dlzka <= r.Size() - row.Ofset) {
      gvc::Row opraveny = row;
      opraveny.ChecksumXXH =
          static_cast<int64_t>(XXH64(data.data() + row.Ofset, static_cast<size_t>(row.Dlzka), 0));
      (void)c->GetFile(opraveny);
    }
  }
}

void Dekoder(uint8_t rezim, std::string_view data) {
  std::optional<int64_t> dlzka_raw;
  if (rezim & 2) dlzka_raw = int64_t{rezim >> 2} << 12;
  (void)gvcread::RozbalZstd(data, dlzka_raw, "fuzz", int64_t{1} << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view zvysok(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    Dekoder(data[0], zvysok);
  } else {
    Kontajner(zvysok);
  }
  return 0;
}
