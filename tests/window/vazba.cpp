// A host of the window wrapper for the window tests: binds two functions, loads a page that
// calls them, and prints what the page finally reports. The answers of the first come from
// another thread, as a long host task would give them.
//
//   vazba MODULE   (under a display; prints one JSON line, status 0; 2 without a window)
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cmd/grevanor3d/okno_modul.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto okno = grevanor3d::Okno::Vytvor(argv[1], {.titulok = "vazba", .sirka = 400, .vyska = 300});
  if (!okno) return 2;
  grevanor3d::Okno* o = okno.get();
  std::vector<std::thread> vlakna;
  o->PridajSkript("window.__skript = (window.__skript || 0) + 1;");
  const bool ozvena = o->Naviaz("gv_ozvena", [o, &vlakna](const std::string& id, const std::string& argumenty) {
    vlakna.emplace_back([o, id, argumenty] {
      if (argumenty == "[\"chyba\"]") {
        o->Odpovedz(id, false, "zlé");
      } else {
        o->Odpovedz(id, true, argumenty);
      }
    });
  });
  const bool znova = o->Naviaz("gv_ozvena", [](const std::string&, const std::string&) {});
  o->Naviaz("gv_hotovo", [o](const std::string& id, const std::string& argumenty) {
    std::printf("%s\n", argumenty.c_str());
    std::fflush(stdout);
    o->Odpovedz(id, true, "null");
    o->Ukonci();
  });
  if (!ozvena || znova) return 3;
  o->Naviguj(
      "data:text/html;charset=utf-8,<script>"
      "Promise.all([gv_ozvena(1, \"%C3%A1\", {b: [2, null]}),"
      " gv_ozvena(\"chyba\").then(() => \"nie\", e => \"odmietnuté: \" + (e.message || e))])"
      ".then(r => gv_hotovo(window.__skript, r));"
      "</script>");
  o->Spusti();
  for (auto& t : vlakna) t.join();
  return 0;
}
