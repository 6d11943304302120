// The fatal-error message: the GUI module's dialog when the module is there and a display
// can be opened, else standard error.
#include <cstdio>
#include <string>

#include "cmd/grevanor3d/gui/gui.hpp"
#include "cmd/grevanor3d/start.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

void hlaskaChyby(const std::string& text, const std::filesystem::path& modul) {
  if (auto m = zaklad::Modul::Nacitaj(modul)) {
    auto ukaz = m->Funkcia<gui::UkazHlasku>(gui::kUkazHlasku);
    if (ukaz && (*ukaz)(std::string(kNazovProgramu).c_str(), text.c_str())) return;
  }
  std::fputs((text + "\n").c_str(), stderr);
}

void hlaskaChyby(const std::string& text) {
  auto exe = zaklad::CestaProgramu();
  hlaskaChyby(text, exe ? exe->parent_path() / gui::kSubor : std::filesystem::path());
}

}  // namespace grevanor3d
