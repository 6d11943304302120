// The welcome flow: what the server offers when it started without a viewer application.
// The root shows a built-in page that lists the editions of the signed release list,
// downloads the chosen one in the background (progress, cancel) or takes an application
// file the user already has, and then opens the viewer.
//
// A Vitanie is handed to the server once at start (Server::NastavVitanie), which makes an
// Uvitanie of it: the handler of the "_vitaj/" routes, which owns the configuration (only
// read afterwards) and the download state. The state's lock guards every field of it, and
// the cancel operation is called with it held. At most one download runs at a time, on a
// thread the Uvitanie owns and joins when it goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/kontext.hpp"

namespace vydania {
struct Vydanie;
}

namespace viewsrv {

// The welcome configuration.
struct Vitanie {
  // Release source(s), ";"-separated: https base URLs or folders.
  std::string Zdroj;
  // Release-list verification key (base64 of 32 bytes); empty means the built-in one.
  std::string Kluc;
  // Where an application may be stored, in order of preference (exe directory first).
  std::vector<std::string> Adresare;
  // The program's version, shown by the page.
  std::string VerziaExe;
  // Called with the new window title once an application has been loaded while serving.
  std::function<void(const std::string&)> PriAplikacii;
};

// The download state of one server. Lock order: mu before the Viewer's lock (the state
// reply asks whether an application is loaded while it holds mu); the Viewer never takes mu.
struct StavVitania {
  std::mutex mu;
  bool bezi = false;
  int64_t stiahnute = 0;
  int64_t celkom = 0;
  std::string chyba;  // the outcome of the last download: empty or an error text
  // Cancels the running download; left in place after it ends (a second cancel is a no-op).
  zaklad::Kontext zrus;
  bool maZrus = false;
  // The thread of the last download; joined before the next one starts and when the
  // state goes away (after cancelling it).
  std::thread vlakno;

  StavVitania() = default;
  StavVitania(const StavVitania&) = delete;
  StavVitania& operator=(const StavVitania&) = delete;
  ~StavVitania();
};

class PravidlaPovodu;
class SuhlasAOdkazy;
class Viewer;
class Zakazky;

// The "_vitaj/" routes and the welcome page. The handlers it is given must outlive it;
// every method may be called from any thread.
class Uvitanie {
 public:
  // An empty Kluc becomes the built-in key.
  Uvitanie(Vitanie vitanie, Viewer& viewer, const Zakazky& zakazky, const SuhlasAOdkazy& produkt,
           const PravidlaPovodu& povod);
  Uvitanie(const Uvitanie&) = delete;
  Uvitanie& operator=(const Uvitanie&) = delete;

  // path is the whole cleaned path, "_vitaj/…".
  void Servuj(http::ResponseWriter& w, http::Request& r, std::string_view path);
  // The welcome page with the product's web site in its footer link.
  void ServujStranku(http::ResponseWriter& w) const;

 private:
  void stiahni(const zaklad::Kontext& ctx, const std::string& zdroj, const vydania::Vydanie& vydanie);
  zaklad::Vysledok<std::string> prijmiSubor(http::Request& r);
  zaklad::Error nainstaluj(const std::string& cesta);

  const Vitanie vitanie_;
  Viewer& viewer_;
  const Zakazky& zakazky_;
  const SuhlasAOdkazy& produkt_;
  const PravidlaPovodu& povod_;
  // Declared last so that it goes first: its destructor stops and joins the download
  // thread, which uses the members above.
  StavVitania stav_;
};

// The release-list verification key compiled into the program (a build setting; the demo
// build's own key unless one was given).
std::string_view VstavanyKluc();

// The welcome page, as compiled in.
std::string_view StrankaVitania();

// An uploaded file's name is acceptable: one or more characters that are neither a
// control character nor one of \ / : * ? " < > |, then ".gvc" in lower case.
bool menoNahratejAplikacie(std::string_view meno);

}  // namespace viewsrv
