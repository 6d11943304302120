// The fixed parts of a GVC file: the 128-byte header and the 16-byte footer.
//
//   0    8  magic "GVC_V300"             F-16  8  catalogue offset S (signed, LE)
//   8    1  major (must be 3)            F-8   8  "GVC_END" and one zero byte
//   9    1  minor (any)
//   10  36  project UUID (ASCII, as is)  The payloads lie between 128 and S, the SQLite
//   46  36  author UUID (ASCII, as is)   image of the catalogue between S and F-16.
//   82   8  created (signed, LE)
//   90  38  reserved
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gvc {

inline constexpr std::string_view kMagic = "GVC_V300";
// Seven letters and a zero byte.
inline constexpr std::string_view kEndMagic{"GVC_END\0", 8};
inline constexpr uint8_t kMajor = 3;

inline constexpr int64_t kHeaderSize = 128;
inline constexpr int64_t kFooterSize = 16;
inline constexpr int64_t kUUIDSize = 36;
inline constexpr int64_t kOffsetMajor = 8;
inline constexpr int64_t kOffsetMinor = 9;
inline constexpr int64_t kOffsetProjektUUID = 10;
inline constexpr int64_t kOffsetAutorUUID = 46;
inline constexpr int64_t kOffsetCreated = 82;

struct Header {
  uint8_t Major = kMajor;
  uint8_t Minor = 0;
  std::string ProjektUUID;
  std::string AutorUUID;
  // Carried, not interpreted.
  int64_t CreatedTS = 0;

  friend bool operator==(const Header&, const Header&) = default;
};

}  // namespace gvc
