// Folders on Linux: the user's, as the XDG base-directory rules place them, and making them.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty text, so the callers need a single test
// for the two.
std::string Env(const char* meno) {
  const char* v = std::getenv(meno);
  return v ? v : "";
}

bool JeAdresar(const fs::path& p) {
  // With the error code a failed look at the disk gives false and does not throw.
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The value of XDG_<kluc>_DIR in a user-dirs.dirs text. The file is meant for the shell;
// like the desktop libraries we take only "$HOME/..." and absolute paths in double
// quotes, with backslash escapes. The last assignment wins.
std::string PouzivatelskyAdresar(const std::string& text, std::string_view kluc, const std::string& home) {
  // For the key DOWNLOAD and the home /home/u, the line XDG_DOWNLOAD_DIR="$HOME/Stuff/" gives
  // /home/u/Stuff: the name, the equals sign and the quote are cut off in turn, $HOME is replaced
  // by home and the closing slash is dropped.
  const std::string meno = "XDG_" + std::string(kluc) + "_DIR";
  std::string najdeny;
  std::istringstream riadky(text);
  std::string riadok;
  while (std::getline(riadky, riadok)) {
    std::string_view r(riadok);
    auto preskoc_medzery = [&r] {
      while (!r.empty() && (r[0] == ' ' || r[0] == '\t')) r.remove_prefix(1);
    };
    preskoc_medzery();
    if (!r.starts_with(meno)) continue;
    r.remove_prefix(meno.size());
    preskoc_medzery();
    // This also drops a longer name that merely begins with the one sought.
    if (r.empty() || r[0] != '=') continue;
    r.remove_prefix(1);
    preskoc_medzery();
    if (r.empty() || r[0] != '"') continue;
    r.remove_prefix(1);
    bool od_domova = false;
    if (r.starts_with("$HOME")) {
      r.remove_prefix(5);
      // $HOME must end here, at a slash or at the closing quote, so "$HOMER/x" is not taken for a
      // folder under the home.
      if (r.empty() || (r[0] != '/' && r[0] != '"')) continue;
      od_domova = true;
    } else if (r.empty() || r[0] != '/') {
      continue;
    }
    std::string hodnota;
    bool uzavrete = false;
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i] == '"') {
        uzavrete = true;
        break;
      }
      // The escaped character is taken as it is, so \" does not close the value.
      if (r[i] == '\\' && i + 1 < r.size()) ++i;
      hodnota += r[i];
    }
    // A line without its closing quote is skipped whole.
    if (!uzavrete || !JePlatnaCesta(hodnota)) continue;
    if (od_domova) {
      if (home.empty()) continue;
      hodnota = home + hodnota;
    }
    while (hodnota.size() > 1 && hodnota.back() == '/') hodnota.pop_back();
    // Only a line that passed every test gets here, so a broken later assignment does not undo a
    // good earlier one.
    najdeny = std::move(hodnota);
  }
  return najdeny;
}

}  // namespace

fs::path AdresarLokalnychDat() {
  // LOCALAPPDATA goes before the XDG variable and HOME on Linux too, when it is set.
  if (auto v = Env("LOCALAPPDATA"); !v.empty()) return v;
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  if (auto x = Env("XDG_DATA_HOME"); !x.empty() && x[0] == '/') return x;
  if (auto h = Env("HOME"); !h.empty()) return fs::path(h) / ".local" / "share";
  return {};
}

// There is no fallback: without the variable the path is empty.
fs::path AdresarAplikacnychDat() { return Env("APPDATA"); }

fs::path AdresarCache() {
  if (auto x = Env("XDG_CACHE_HOME"); !x.empty()) return x;
  if (auto h = Env("HOME"); !h.empty()) return fs::path(h) / ".cache";
  return {};
}

fs::path DocasnyAdresar() {
  if (auto t = Env("TMPDIR"); !t.empty()) return t;
  return "/tmp";
}

fs::path AdresarStiahnutych() {
  const std::string home = Env("HOME");
  fs::path konfig;
  if (auto x = Env("XDG_CONFIG_HOME"); !x.empty()) {
    konfig = x;
  } else if (!home.empty()) {
    konfig = fs::path(home) / ".config";
  }
  if (!konfig.empty()) {
    // A missing or unreadable file is no error; the search goes on with Downloads under the home.
    std::ifstream in(konfig / "user-dirs.dirs", std::ios::binary);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The configured folder is returned without a look at the disk, while Downloads below must
      // exist.
      if (auto d = PouzivatelskyAdresar(text, "DOWNLOAD", home); !d.empty()) return d;
    }
  }
  if (!home.empty()) {
    fs::path d = fs::path(home) / "Downloads";
    if (JeAdresar(d)) return d;
  }
  return DocasnyAdresar();
}

namespace {

bool JeAdresarCesta(const std::string& cesta) {
  struct stat st {};
  return ::stat(cesta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Error VytvorAdresare(const std::string& cesta, unsigned prava) {
  if (Error e = OverCestu("mkdir", cesta)) return e;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (::stat(cesta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", cesta, TextChyby(ENOTDIR));
  }
  std::string_view rodic(cesta);
  while (rodic.size() > 1 && rodic.back() == '/') rodic.remove_suffix(1);
  // Parents are made first: /a/b/c calls itself for /a/b, and that for /a. There the slash is at 0
  // and the recursion ends, as it does for a relative name without a slash.
  if (size_t lomka = rodic.rfind('/'); lomka != std::string_view::npos && lomka > 0) {
    if (Error e = VytvorAdresare(std::string(rodic.substr(0, lomka)), prava)) return e;
  }
  if (::mkdir(cesta.c_str(), static_cast<mode_t>(prava)) != 0) {
    // Saved at once, because the stat in JeAdresarCesta may overwrite errno.
    int e = errno;
    // Made meanwhile by another thread or program: what was wanted exists.
    if (JeAdresarCesta(cesta)) return {};
    return Errorf("mkdir %s: %s", cesta, TextChyby(e));
  }
  return {};
}

Vysledok<std::string> VytvorDocasnyAdresar(std::string_view predpona, const std::string& v) {
  // mkdtemp needs the six X at the very end and replaces them in place, so vzor is both the
  // pattern and, on success, the path returned. The prefix abc in /tmp makes /tmp/abc- and six
  // other characters.
  std::string vzor = ((v.empty() ? DocasnyAdresar() : fs::path(v)) / (std::string(predpona) + "-XXXXXX")).string();
  if (Error e = OverCestu("mkdirtemp", vzor)) return Zle(e);
  if (::mkdtemp(vzor.data()) == nullptr) return Zle(Errorf("mkdirtemp %s: %s", vzor, TextChyby(errno)));
  return vzor;
}

// Linux installs programs where PATH finds them.
AdresareProgramov AdresareNaProgramy() { return {}; }

}  // namespace zaklad
