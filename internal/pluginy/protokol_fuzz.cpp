// A plugin's output and its manifest over arbitrary bytes: the line reader must hand out
// exactly the input's lines however the reads split it, decoding a line must never crash,
// and a manifest that passes the check must survive our own encoding and pass again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/pluginy/konfig.hpp"
#include "internal/pluginy/protokol/riadky.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte sets the size of every read, so line ends fall anywhere in a read.
  const size_t kus = 1 + data[0] % 64;
  std::string_view vstup(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t pos = 0;
  protokol::CitacRiadkov citac([&](std::span<char> buf) -> zaklad::Vysledok<size_t> {
    size_t n = std::min({kus, buf.size(), vstup.size() - pos});
    std::copy_n(vstup.data() + pos, n, buf.data());
    pos += n;
    return n;
  });
  std::string spolu;
  while (citac.Dalsi() == protokol::CitacRiadkov::Stav::Riadok) {
    std::string_view r = citac.riadok();
    if (r.find('\n') != std::string_view::npos || r.size() >= protokol::kMaxRiadok) __builtin_trap();
    spolu.append(r);
    spolu.push_back('\n');
    (void)protokol::CitajSpravu(r);
  }
  // Every line came out, in order, each with its line feed (the last one gained one).
  if (spolu != vstup && spolu != std::string(vstup) + "\n") __builtin_trap();

  auto m = protokol::CitajManifest(vstup);
  if (m && !pluginy::OverManifest(*m)) {
    std::string out;
    zaklad::json::Writer w(out);
    protokol::Zapis(w, *m);
    if (w.Finish()) return 0;  // e.g. a default that holds NaN cannot come from JSON text
    auto znova = protokol::CitajManifest(out);
    if (!znova || znova->id != m->id || znova->druh != m->druh || pluginy::OverManifest(*znova)) __builtin_trap();
  }
  return 0;
}
