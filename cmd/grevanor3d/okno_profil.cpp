// The window's profile folders, the window log and the removal of the profile an older
// version kept in the roaming application data.
#include <chrono>
#include <cstdio>
#include <system_error>

#include "cmd/grevanor3d/okno.hpp"
#include "internal/nastavenia/nastavenia.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

namespace fs = std::filesystem;

fs::path adresarWebView2() {
  fs::path lokalne = zaklad::AdresarLokalnychDat();
  // No substitute is chosen here: without a local data folder the path stays empty, and the caller
  // has to deal with that.
  if (lokalne.empty()) return {};
  return lokalne / "Grevanor" / "webview2";
}

fs::path adresarPdf() {
  fs::path lokalne = zaklad::AdresarLokalnychDat();
  // Unlike adresarWebView2, this falls back to the temporary folder.
  if (lokalne.empty()) lokalne = zaklad::DocasnyAdresar();
  return lokalne / "Grevanor" / "webview2_pdf";
}

// Adds up file sizes, not disk blocks. A missing folder gives 0, and an error during the walk ends
// it with the sum so far, so the result suits a log line rather than exact accounting.
uint64_t velkostPriecinka(const fs::path& priecinok) {
  uint64_t spolu = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(priecinok, fs::directory_options::skip_permission_denied, ec), koniec;
  for (; !ec && it != koniec; it.increment(ec)) {
    std::error_code e;
    // Links are not followed: a link to a large folder elsewhere is not part of this one.
    if (it->is_regular_file(e) && !it->is_symlink(e)) {
      // On failure file_size returns the largest value of its type, so n may be added only while e
      // is clear.
      const auto n = it->file_size(e);
      if (!e) spolu += n;
    }
  }
  return spolu;
}

namespace {

// RFC 3339 in local time with the zone's offset, portably: the offset is what the local
// calendar time differs from the UTC one by.
std::string lokalnyCasRFC3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const std::tm l = zaklad::LokalnyCas(t);
  const auto den = sys_days(year(l.tm_year + 1900) / month(static_cast<unsigned>(l.tm_mon + 1)) /
                            day(static_cast<unsigned>(l.tm_mday)));
  // The local calendar fields are laid on the UTC time line as if they were UTC; only their
  // distance from t matters.
  const auto lokalne = den + hours(l.tm_hour) + minutes(l.tm_min) + seconds(l.tm_sec);
  // The fraction of t goes first because tm holds whole seconds: with half a second left in,
  // +02:00 would come out as 7199.5 s and be cut to 119 minutes.
  const auto posun = duration_cast<minutes>(lokalne - floor<seconds>(t));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour,
                l.tm_min, l.tm_sec);
  std::string out = buf;
  if (posun.count() == 0) return out + "Z";
  // Splitting off the sign keeps / and % on a positive number: -210 minutes becomes '-', 3 and 30,
  // written -03:30.
  const long m = posun.count() < 0 ? -posun.count() : posun.count();
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", posun.count() < 0 ? '-' : '+', m / 60, m % 60);
  return out + buf;
}

}  // namespace

// True only when this call deleted the folder. The marker file in the settings folder decides
// whether anything is looked at; a failure that may pass leaves it unwritten.
bool upratStaryProfilWebView2(const fs::path& aplikacneData, const fs::path& nastavenia, zaklad::Logger& log) {
  if (aplikacneData.empty() || nastavenia.empty()) return false;
  const fs::path znacka = nastavenia / kZnackaStarehoProfilu;
  std::error_code ec;
  // symlink_status sees the entry itself, so even a dangling link counts as a marker. A marker
  // whose state can't be read stops the work too.
  if (fs::symlink_status(znacka, ec).type() != fs::file_type::not_found) return false;

  // Recorded lines end the matter for good; logged ones only, so the next start retries.
  auto zaznamenaj = [&](const std::string& riadok) {
    log.Print(riadok);
    (void)zaklad::ZapisSubor(zaklad::TextCesty(znacka), lokalnyCasRFC3339(std::chrono::system_clock::now()) + " " + riadok + "\n",
                             0644);
  };
  const fs::path stary = aplikacneData / "Grevanor3D.exe";
  const std::string cesta = zaklad::TextCesty(stary);
  const fs::file_status stav = fs::symlink_status(stary, ec);
  // Tested before ec, because a missing path may set ec as well and would otherwise be taken for a
  // passing failure.
  if (stav.type() == fs::file_type::not_found) {
    zaznamenaj("starý profil WebView2 " + cesta + " neexistuje — nič na zmazanie");
    return false;
  }
  if (ec) {
    log.Printf("starý profil WebView2 %s: %v — skúsim pri ďalšom štarte", cesta,
               "lstat " + cesta + ": " + zaklad::TextChyby(ec.value()));
    return false;
  }
  // The status does not follow links, so a link to a folder ends here and its target is left
  // alone.
  if (stav.type() != fs::file_type::directory) {
    zaznamenaj("starý profil WebView2 " + cesta + " nie je obyčajný priečinok — nechávam ho");
    return false;
  }
  if (fs::symlink_status(stary / "EBWebView", ec).type() != fs::file_type::directory) {
    zaznamenaj("priečinok " + cesta + " nevyzerá ako profil WebView2 (chýba EBWebView) — nechávam ho");
    return false;
  }
  // Measured before the deletion, since afterwards there is nothing left to count.
  const uint64_t velkost = velkostPriecinka(stary);
  fs::remove_all(stary, ec);
  if (ec) {
    log.Printf("starý profil WebView2 %s sa nedal zmazať: %v — skúsim pri ďalšom štarte", cesta,
               "remove " + cesta + ": " + zaklad::TextChyby(ec.value()));
    return false;
  }
  zaznamenaj(zaklad::Sprintf("starý profil WebView2 %s zmazaný (%.1f MB)", cesta,
                             static_cast<double>(velkost) / 1048576.0));
  return true;
}

std::shared_ptr<zaklad::Logger> logExe() {
  static const std::shared_ptr<zaklad::Logger> log = [] {
    const std::string adresar = nastavenia::adresarNastaveni();
    // The folder is asked for once, at the first call; if it is empty then, the discarding log
    // stays for the rest of the process.
    if (adresar.empty()) return zaklad::LogZahadzujuci();
    return zaklad::LogDoSuboru(zaklad::CestaZTextu(adresar) / "grevanor3d.log");
  }();
  return log;
}

std::shared_ptr<zaklad::Logger> logOkna() {
  static const std::shared_ptr<zaklad::Logger> log = zaklad::LogSPredponou(zaklad::LogNaStderr(), "okno: ");
  return log;
}

}  // namespace grevanor3d
