// The plugin host of the program: opened over "plugins" beside the executable, logging to
// pluginy.log in the settings folder.
#include <filesystem>

#include "cmd/grevanor3d/start.hpp"
#include "internal/nastavenia/nastavenia.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

namespace fs = std::filesystem;

std::shared_ptr<zaklad::Logger> logPluginov() {
  const std::string adresar = nastavenia::adresarNastaveni();
  if (adresar.empty()) return zaklad::LogZahadzujuci();
  // A new account has no settings folder yet; the log is the first file kept there.
  (void)zaklad::VytvorAdresare(adresar, 0755);
  return zaklad::LogDoSuboru(zaklad::CestaZTextu(adresar) / "pluginy.log");
}

std::unique_ptr<pluginy::Host> otvorPluginy(const std::string& exeDir) {
  const fs::path priecinok = zaklad::CestaZTextu(exeDir) / "plugins";
  std::error_code ec;
  if (!fs::is_directory(priecinok, ec)) return nullptr;
  pluginy::Moznosti m = pluginy::Predvolene();
  m.Log = logPluginov();
  m.KonfigCesta = pluginy::PredvolenaKonfigCesta();
  return pluginy::Host::Otvor(priecinok, std::move(m));
}

}  // namespace grevanor3d
