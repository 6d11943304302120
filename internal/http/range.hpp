// The Range header of a request for a body of known size, read as Go's ServeContent
// reads it. Internal to the HTTP layer (and its fuzz target).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace http::detail {

struct Rozsah {
  int64_t start = 0;
  int64_t length = 0;
  // "bytes a-b/size".
  std::string ContentRange(int64_t size) const;
  friend bool operator==(const Rozsah&, const Rozsah&) = default;
};

// "invalid range: failed to overlap": every range starts beyond the end.
extern const zaklad::Error ErrNoOverlap;
// "invalid range": the header is malformed.
extern const zaklad::Error ErrInvalidRange;

// The ranges of s ("bytes=0-9, 20-, -5") clipped to size; no ranges when s is empty.
zaklad::Vysledok<std::vector<Rozsah>> ParseRange(std::string_view s, int64_t size);

}  // namespace http::detail
