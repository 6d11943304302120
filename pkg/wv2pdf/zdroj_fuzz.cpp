// A request under the virtual host as a page could make it: whatever the path, the file it
// maps to lies in the folder, one name of it at a time, with no step up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/wv2pdf/vnutorne.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string priecinok = "/gv-fuzz-nie-je";
  const std::string url = std::string("https://wv2pdf.invalid/") + std::string(reinterpret_cast<const char*>(data), size);
  const std::string subor = wv2pdf::suborPreUrl(url, priecinok);
  // The folder itself stands for its index.html once it exists; this one never does.
  if (subor.empty() || subor == priecinok) return 0;
  if (!subor.starts_with(priecinok + "/")) __builtin_trap();
  std::string_view zvysok = std::string_view(subor).substr(priecinok.size() + 1);
  while (true) {
    const size_t kon = zvysok.find('/');
    const std::string_view meno = zvysok.substr(0, kon);
    if (meno.empty() || meno.find_first_not_of(". ") == std::string_view::npos) __builtin_trap();
    if (kon == std::string_view::npos) break;
    zvysok.remove_prefix(kon + 1);
  }
  return 0;
}
