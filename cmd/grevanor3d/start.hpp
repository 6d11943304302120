// The start sequence: from the parsed command line to a serving program shown in its
// window, the system browser, or headless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/pluginy/host.hpp"
#include "internal/viewsrv/produkt.hpp"
#include "internal/zaklad/chyba.hpp"

namespace grevanor3d {

inline constexpr std::string_view kNazovProgramu = "Grevanor3D";
// The project version of the build (CMakeLists.txt, project()).
inline constexpr std::string_view kVerziaProgramu = GREVANOR3D_VERZIA;

// The command line after parsing.
struct Volby {
  int64_t port = 0;
  bool lan = false;
  std::string host;
  bool prehliadac = false;
  bool server = false;
  std::string data;
  std::string projekty;
  bool lenCitanie = false;
  std::vector<std::string> argumenty;  // positional
  std::string zdroj;                   // release source, when the environment names one
};

// -host makes sense only with -lan.
zaklad::Error overHostyLan(bool lan, std::string_view host);

// Runs the program; returns when it is to end, with the error that ended it.
zaklad::Error run(const Volby& v);

// The first positional argument with a .gvc extension (any case), made absolute; empty
// when there is none.
std::string pustenaZakazka(const std::vector<std::string>& argumenty);

// The directory of the running executable, links resolved.
std::string adresarExe();
// Where downloaded viewer applications are kept.
std::string adresarStiahnutych(const std::string& exeDir);

// The product settings over the settings file: the product's service URLs for the info
// document, the web site's host for external links, and otvorPrehliadac as the opener.
// The base URLs are build settings (GREVANOR3D_API, GREVANOR3D_WEB); one trailing "/" is
// dropped from each.
viewsrv::Produkt produkt(std::string nastavenia);
viewsrv::Produkt produkt(std::string nastavenia, std::string_view api, std::string_view web);

// Installs the release memory on the settings file (possibly empty: then nothing is kept).
void nainstalujPamatVydani(const std::string& cestaNastaveni);

// The plugin host over "plugins" beside the executable, logging to pluginy.log in the
// settings folder; null when there is no such folder.
std::unique_ptr<pluginy::Host> otvorPluginy(const std::string& exeDir);
std::shared_ptr<zaklad::Logger> logPluginov();

// Shows a fatal message to the user: a dialog of the GUI module beside the executable when
// it loads and a display can be opened, else standard error.
void hlaskaChyby(const std::string& text);
// The same with the GUI module at the path given.
void hlaskaChyby(const std::string& text, const std::filesystem::path& modul);
// Opens a URL in the user's browser.
zaklad::Error otvorPrehliadac(const std::string& url);
// Shows the viewer window; false when it could not be created.
bool otvorOkno(const std::string& url, const std::string& titulok);

}  // namespace grevanor3d
