// One row of a container's catalogue: where a payload lies, how it is stored and how it
// is checked. A plain value; copies may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gvc {

// How a payload is stored. The catalogue may hold any text here; only these two are
// understood, and the comparison is exact ("ZSTD" is not zstd).
using Compression = std::string;
inline constexpr std::string_view kCompressionNone = "none";
inline constexpr std::string_view kCompressionZstd = "zstd";

struct Row {
  int64_t ID = 0;
  // The payload's path inside the container: "/"-separated, case-sensitive.
  std::string Cesta;
  // Absolute file offset and number of the stored bytes.
  int64_t Ofset = 0;
  int64_t Dlzka = 0;
  // Length after decompression; absent means it is not checked.
  std::optional<int64_t> DlzkaRaw;
  std::string MimeTyp;
  gvc::Compression Compression;
  // XXH64 (seed 0) of the stored bytes, the same 64 bits read as a signed number; a NULL
  // in the catalogue is 0.
  int64_t ChecksumXXH = 0;
  int64_t LodUroven = 0;

  friend bool operator==(const Row&, const Row&) = default;
};

}  // namespace gvc
