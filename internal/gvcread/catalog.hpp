// Loading a container's catalogue (inside the package only).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/gvcread/container.hpp"

namespace gvcread {

// What reading one catalogue may cost. Real catalogues take milliseconds and a few MiB;
// past any of these the catalogue is refused with ErrInvalidMagic.
struct LimityKatalogu {
  // For all its queries together, the parsing of its schema included.
  std::chrono::milliseconds cas{5000};
  // How much more memory SQLite may hold while it reads (its cache, sorting, the schema).
  int64_t pamat_sqlite = int64_t{64} << 20;
  // What the rows and the meta map may take once read.
  int64_t vysledok = int64_t{128} << 20;
};

// Reads the tables payloady and meta of the SQLite image of `dlzka` bytes at `ofset` of r
// into c.Rows, c.Meta and c.HasGeo. The image is read in place through r: nothing is
// copied and nothing is written, to disk or elsewhere. Both tables must be ordinary
// tables (ErrInvalidMagic otherwise); a read of r that fails is "nedá sa prečítať
// SQLite blob: ...".
zaklad::Error NacitajKatalog(const ReaderAt& r, int64_t ofset, int64_t dlzka, Container& c,
                             const LimityKatalogu& limity = {});

// "64 MiB" for whole MiB, else "N B".
std::string TextVelkosti(int64_t n);

}  // namespace gvcread
