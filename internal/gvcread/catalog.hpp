// Loading a container's catalogue (inside the package only).
#pragma once

#include <cstdint>

#include "internal/gvcread/container.hpp"

namespace gvcread {

// Copies the SQLite image of `dlzka` bytes at `ofset` of r into a temporary file, reads
// the tables payloady and meta into c.Rows, c.Meta and c.HasGeo, and removes the file
// again on every path. The image is copied in bounded chunks, so its size costs disk,
// not memory.
zaklad::Error NacitajKatalog(const ReaderAt& r, int64_t ofset, int64_t dlzka, Container& c);

}  // namespace gvcread
