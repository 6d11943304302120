// Where the page's own windows go.
#include <algorithm>

#include "cmd/grevanor3d/okno.hpp"

namespace grevanor3d {

gv_vlastnosti_okna umiestnenieNovehoOkna(gv_vlastnosti_okna g) {
  if (!g.ma_velkost || g.sirka < 1 || g.vyska < 1) {
    g.sirka = 1000;
    g.vyska = 700;
  }
  if (g.plocha_sirka < 1 || g.plocha_vyska < 1) return g;
  // Each pixel of a window costs memory in its surfaces: a page asks for no more than the
  // screen can show.
  g.sirka = std::min(g.sirka, g.plocha_sirka);
  g.vyska = std::min(g.vyska, g.plocha_vyska);
  if (!g.ma_polohu) return g;
  if (g.y < g.plocha_y) g.y = g.plocha_y;
  // A window put wholly off the screen could be neither seen nor moved back.
  if (g.y >= g.plocha_y + g.plocha_vyska) g.y = g.plocha_y;
  if (g.x >= g.plocha_x + g.plocha_sirka || static_cast<long>(g.x) + g.sirka <= g.plocha_x) g.x = g.plocha_x;
  return g;
}

}  // namespace grevanor3d
