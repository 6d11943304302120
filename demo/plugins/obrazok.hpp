// A PNG writer small enough for the demo map service: 8-bit RGB, the image data in
// stored (uncompressed) deflate blocks, so no compression library is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Obrazok {
  int sirka = 0, vyska = 0;
  std::vector<uint8_t> rgb;  // sirka * vyska * 3, rows top to bottom

  Obrazok(int s, int v) : sirka(s), vyska(v), rgb(static_cast<size_t>(s) * v * 3) {}
  void Bod(int x, int y, uint32_t farba) {
    if (x < 0 || y < 0 || x >= sirka || y >= vyska) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * sirka + x) * 3];
    p[0] = farba >> 16;
    p[1] = (farba >> 8) & 0xff;
    p[2] = farba & 0xff;
  }
};

std::string Png(const Obrazok& o);

}  // namespace demo
