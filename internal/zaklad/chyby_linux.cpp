// The system's error texts on Linux.

#include <cstring>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {

std::string TextChyby(int cislo) {
  char buf[128];
  // The GNU strerror_r: thread-safe, and it returns its text (in buf or a static one).
  std::string s = ::strerror_r(cislo, buf, sizeof buf);
  // The C library capitalises its messages; ours are lower case like the rest of the text.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace zaklad
