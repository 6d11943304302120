// The printer's state, shared by the files of the engine (internal to the package): the
// jobs, the browser with its pipe, and the printer thread's own bookkeeping.
//
// Threads: one printer thread per printer owns the browser and runs every job step, every
// browser message and every callback, fed by the event queue. Other threads only queue
// jobs and events and wait for results. Stav::mu guards the job queue, the event queue, the
// results and the flags after it; it is never held while writing to the browser or while
// waiting for anything but its own condition variables.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/devtools.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {

inline constexpr auto kPredvolenyLimit = std::chrono::nanoseconds(std::chrono::seconds(60));
// A file of the served folder larger than this is refused: it travels base64 in one message.
inline constexpr int64_t kMaxSuborPriecinka = 64 << 20;
// The native method's PDF, read from the browser's stream into the temporary file.
inline constexpr size_t kMaxPdf = size_t{256} << 20;
// How long the end waits for the browser to close by itself before it is killed.
inline constexpr auto kCakanieNaKoniec = std::chrono::seconds(5);

// Turns off what would block a printing page: its dialogs and its print request.
inline constexpr const char* kSkriptTichy =
    "window.print = () => {}; window.alert = () => {}; window.confirm = () => false; window.prompt = () => null;";
// No page of a job opens a window; one that does gets null, as a blocked pop-up does.
inline constexpr const char* kSkriptBezOkien = "window.open = () => null;";

using Pokracovanie = std::function<void(Vysledok<zaklad::json::Value>)>;

struct Ramec {
  std::string rodic;
  std::string povod;
};

struct Uloha {
  zaklad::Kontext ctx;
  Ciel ciel;
  Moznosti m;
  std::optional<Vysledok<std::string>> vysledok;  // under Stav::mu
  // The printer thread's own:
  bool hotova = false;
  uint64_t generacia = 0;
  std::string ciel_id, relacia;
  std::string zavadzac;  // loaderId of the navigation
  bool navigovana = false, pripravuje = false;
  std::vector<std::string> nacitane;  // loaderIds whose document exists (init or DOMContentLoaded)
  std::map<std::string, Ramec> ramce;
  // Requests of frames whose document is not known yet: the browser may announce a
  // request before the navigation of the frame that made it.
  std::vector<zaklad::json::Value> odlozene;
  std::optional<zaklad::NovySubor> docasny;
  size_t precitane = 0;  // bytes of the native method's stream so far
  // A spare page made ahead of the next job: ready once its set-up has been answered, and
  // the job that took it (the page's events and failures go on to that job).
  bool pripravena = false;
  int nastavuje = 0;  // set-up commands not answered yet
  std::shared_ptr<Uloha> prevzala;
};

struct Udalost {
  enum class Druh { Dalsia, Limit, Koniec, Sprava, KoniecPrehliadaca } druh;
  uint64_t generacia = 0;
  std::optional<devtools::Sprava> sprava;
  Error chyba;
};

struct Prehliadac {
  std::optional<zaklad::Proces> proces;
  std::thread citac;
  uint64_t generacia = 0;
  // The browser context of every job's page, made at the start: in memory only, so nothing
  // of it outlives the browser.
  std::string kontext;
  bool kotva = false;       // the anchor page is there
  bool pripraveny = false;  // the anchor and the context are there: pages can be made
  // A document of the virtual host has run since its data was last cleared: the next job
  // clears it before it navigates, so that it sees nothing of the last one's.
  bool spinavy = false;
  std::map<int64_t, Pokracovanie> cakajuce;
  bool skoncil = false;
  std::atomic<bool> stop{false};  // tells the reader to give up on a pipe that stays open
};

struct Tlaciar::Stav {
  Nastavenia n;
  std::string program;

  std::mutex mu;
  std::condition_variable cv_vlakno, cv_volajuci;
  std::deque<std::shared_ptr<Uloha>> fronta;
  uint64_t prijate = 0;  // jobs queued since the start
  std::deque<Udalost> udalosti;
  bool zavrety = false;
  bool koniec = false;
  std::optional<Error> start;  // the start report, once made
  std::atomic<int64_t> pid{0};

  std::mutex mu_spoj;
  std::thread vlakno;

  // The printer thread's own:
  std::unique_ptr<Prehliadac> prehliadac;
  uint64_t generacia = 0;
  int64_t posledne_id = 0;
  bool start_nahlaseny = false;
  bool start_zlyhal = false;
  std::shared_ptr<Uloha> aktualna;
  // The next job's page, set up while the current job prints: a job then costs a
  // navigation and a print, not a renderer's start.
  std::shared_ptr<Uloha> rezerva;
  std::vector<std::shared_ptr<Uloha>> na_upratanie;
  std::map<std::string, std::shared_ptr<Uloha>> podla_relacie, podla_ciela;

  void posli(Udalost u) {
    {
      std::lock_guard l(mu);
      udalosti.push_back(std::move(u));
    }
    cv_vlakno.notify_one();
  }
  void posli(Udalost::Druh d) { posli(Udalost{.druh = d}); }

  void nahlasStart(Error e) {
    if (start_nahlaseny) return;
    start_nahlaseny = true;
    start_zlyhal = static_cast<bool>(e);
    {
      std::lock_guard l(mu);
      start = e;
    }
    cv_volajuci.notify_all();
  }

  void doruc(const std::shared_ptr<Uloha>& u, Vysledok<std::string> v) {
    {
      std::lock_guard l(mu);
      if (!u->vysledok) u->vysledok = std::move(v);
    }
    cv_volajuci.notify_all();
  }

  // --- the thread ---

  void beh();
  void spracuj(Udalost& u);
  Error spustiPrehliadac();
  void koniecPrehliadaca(const Error& pricina);
  void zatvorPrehliadac();
  void prikaz(std::string_view metoda, std::string_view parametre, std::string_view relacia, Pokracovanie p);
  void devTools(const std::shared_ptr<Uloha>& u, std::string metoda, std::string parametre,
                std::function<void(zaklad::json::Value)> dalej);
  void udalostPrehliadaca(devtools::Sprava& s);
  void udalostUlohy(const std::shared_ptr<Uloha>& u, devtools::Sprava& s);
  void vybavPoziadavku(const std::shared_ptr<Uloha>& u, const zaklad::json::Value& p);
  void vybavOdlozene(const std::shared_ptr<Uloha>& u);

  void dalsia();
  void spusti(const std::shared_ptr<Uloha>& u);
  void pripravRezervu();
  void rezervaHotova(const std::shared_ptr<Uloha>& r);
  void prevezmi(const std::shared_ptr<Uloha>& r, const std::shared_ptr<Uloha>& u);
  void novaStranka(const std::shared_ptr<Uloha>& u);
  void nastavStranku(const std::shared_ptr<Uloha>& u);
  void navigujStranku(const std::shared_ptr<Uloha>& u);
  void prehliadacPripraveny();
  void zlyhalStart(const Error& e);
  void navigovana(const std::shared_ptr<Uloha>& u);
  void priprav(const std::shared_ptr<Uloha>& u);
  void tlacCDP(const std::shared_ptr<Uloha>& u);
  void tlacNativne(const std::shared_ptr<Uloha>& u);
  void citajPrud(const std::shared_ptr<Uloha>& u, std::string prud);
  void dokonci(const std::shared_ptr<Uloha>& u, Vysledok<std::string> v);
  void uprac();
  void zlyhajFrontu(const Error& e);
};

// A string member of a DevTools object, or empty.
inline std::string text(const zaklad::json::Value& v, std::string_view clen) {
  auto m = v.Member(clen);
  return m && m->typ() == zaklad::json::Value::Typ::String ? std::string(m->text()) : std::string();
}

inline std::string objekt(std::initializer_list<std::pair<std::string_view, std::string_view>> texty) {
  std::string out;
  zaklad::json::Writer w(out, {.escape_html = false});
  w.BeginObject();
  for (const auto& [k, v] : texty) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  return out;
}

}  // namespace wv2pdf
