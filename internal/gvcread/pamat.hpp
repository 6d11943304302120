// Memory hints of the platform (inside the package only).
#pragma once

#include <cstddef>

namespace gvcread {

// Asks the system to back [p, p + n) with memory now, in one call, rather than one page
// fault at a time as a decoder writes it. Only a hint: ignored where unsupported.
void PripravNaZapis(char* p, size_t n);

}  // namespace gvcread
