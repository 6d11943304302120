// The welcome flow: what the server offers when it started without a viewer application.
// The root shows a built-in page that lists the editions of the signed release list,
// downloads the chosen one in the background (progress, cancel) or takes an application
// file the user already has, and then opens the viewer.
//
// A Vitanie is handed to the server once at start (Server::NastavVitanie) and only read
// afterwards. The download state belongs to the server; its lock guards every field, and
// the cancel operation is called with it held. At most one download runs at a time, on a
// thread the server owns and joins when it goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"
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

// The download state of one server.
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

// The release-list verification key compiled into the program (a build setting; the demo
// build's own key unless one was given).
std::string_view VstavanyKluc();

// The welcome page, as compiled in.
std::string_view StrankaVitania();

// An uploaded file's name is acceptable: one or more characters that are neither a
// control character nor one of \ / : * ? " < > |, then ".gvc" in lower case.
bool menoNahratejAplikacie(std::string_view meno);

}  // namespace viewsrv
