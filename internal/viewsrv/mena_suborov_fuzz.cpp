// Fuzzes the two ways request text becomes a file name: the path of a container or sidecar
// file (cleaned, then taken only as a bare name) and the name of an uploaded application
// (percent-decoded, its last element). A name either is refused or stays one plain child
// of the folder that the system takes whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/viewsrv/server.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace {

// Joined to a folder, the name stays exactly one element below it.
void overDieta(std::string_view meno) {
  if (meno.empty() || meno == "." || meno == "..") __builtin_trap();
  if (meno.find('/') != std::string_view::npos || !zaklad::JePlatnaCesta(meno)) __builtin_trap();
  const std::string plna = "/d/" + std::string(meno);
  if (url::PathClean(plna) != plna) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  if (auto dekodovana = url::PathUnescape(in)) {
    const std::string cista = url::PathClean("/" + *dekodovana);
    std::string_view p = std::string_view(cista).substr(1);
    if (viewsrv::holeMenoSuboru(p)) overDieta(p);

    std::string_view meno = zaklad::PoslednyPrvok(*dekodovana);
    if (viewsrv::menoNahratejAplikacie(meno)) {
      overDieta(meno);
      if (meno.find('\\') != std::string_view::npos || !meno.ends_with(".gvc") || meno.size() <= 4) __builtin_trap();
      for (unsigned char c : meno) {
        if (c < 0x20 || c == 0x7f) __builtin_trap();
      }
    }
  }
  if (viewsrv::holeMenoSuboru(in)) overDieta(in);
  return 0;
}
