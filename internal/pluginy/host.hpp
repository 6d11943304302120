// The plugin host: every plugin of one program run. Opened once over the folder "plugins",
// it probes each executable there for its description, loads the user's choices from
// pluginy.json, keeps the plugins in a list sorted by id (fixed after opening), starts the
// enabled ones once their kind is activated, pings the running ones every PingInterval,
// stores configuration changes, fans plugin events out to subscribers and stops
// everything on Zavri.
//
//   auto host = pluginy::Host::Otvor(exeDir / "plugins", m);   // null: no plugins folder
//   host->NastavVerejnuURL("http://127.0.0.1:8471");
//   host->SpustiZapnute("sluzba");
//   ...
//   host->Zavri();
//
// Locks: mu_ guards the choices, the activated kinds, the subscribers, the public URL, the
// sidecar path and the closed flag. It is never held while a plugin lock is taken, a
// subscriber runs, or a process is started or stopped; pluginy.json is written while it is
// held, so saves never interleave. Every child (the probes too) is forked from the host's
// one long-lived spawner thread, so that it dies with the program even when the program is
// killed. All methods may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/pluginy/konfig.hpp"
#include "internal/pluginy/plugin.hpp"
#include "internal/zaklad/log.hpp"
#include "internal/zaklad/platforma.hpp"

namespace pluginy {

// Makes a not yet started child for a program and its arguments.
using Prikaz = std::function<zaklad::PrikazProcesu(const std::string& program, const std::vector<std::string>& args)>;
// The default: a child that dies with the program and leads its own process group.
zaklad::PrikazProcesu bezOkna(const std::string& program, const std::vector<std::string>& args);

struct Moznosti {
  std::chrono::nanoseconds Info = std::chrono::seconds(5);
  std::chrono::nanoseconds Identify = std::chrono::seconds(20);
  std::chrono::nanoseconds Op = std::chrono::seconds(5);
  std::chrono::nanoseconds Ping = std::chrono::seconds(2);
  std::chrono::nanoseconds PingInterval = std::chrono::seconds(2);
  std::chrono::nanoseconds Grace = std::chrono::seconds(3);
  std::chrono::nanoseconds PauzaRestartu = std::chrono::seconds(1);
  Prikaz prikaz = bezOkna;
  std::shared_ptr<zaklad::Logger> Log = zaklad::LogZahadzujuci();
  std::string KonfigCesta;
};
Moznosti Predvolene();

struct Udalost {
  std::string Typ;  // "stav" | "push"
  std::string Plugin;
  std::string Druh;
  std::string Stav;
  std::string Subor;
  std::string Meno;  // the plugin's event name
  std::string Data;  // raw
};
void Zapis(zaklad::json::Writer& w, const Udalost& u);

struct InfoPlugin {
  std::string id, druh, nazov, stav;
  bool zapnuty = false;
};
void Zapis(zaklad::json::Writer& w, const InfoPlugin& i);

// Whether a state-changing request may proceed: empty, or the reason it may not. The view
// server's origin rules; the guard of every plugin endpoint runs them.
using PovodZapisu = std::function<std::string(const http::Request&)>;

class Host {
 public:
  // The host over a folder; null when the folder cannot be listed.
  static std::unique_ptr<Host> Otvor(const std::filesystem::path& priecinok, Moznosti m);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  const std::shared_ptr<zaklad::Logger>& Log() const { return m_.Log; }
  const Moznosti& moznosti() const { return m_; }

  // The first plugin with this id (failed ones included), or null.
  Plugin* Najdi(std::string_view id) const;
  // The plugins of a kind without a description error, in list order.
  std::vector<Plugin*> Druhu(std::string_view druh) const;
  const std::vector<std::unique_ptr<Plugin>>& Vsetky() const { return pluginy_; }
  std::vector<Stav> Pluginy() const;
  std::vector<InfoPlugin> Info() const;

  zaklad::Error Zapni(std::string_view id);
  zaklad::Error Vypni(std::string_view id);
  zaklad::Error NastavKonfiguraciu(std::string_view id, const Hodnoty& hodnoty);
  // The effective configuration: declared defaults overlaid with the stored values.
  Hodnoty Konfiguracia(std::string_view id) const;
  void SpustiZapnute(std::string_view druh);

  // Subscribers are called on the publishing thread, in order, and must not block.
  void Odoberaj(std::function<void(const Udalost&)> fn);
  void publikuj(const Udalost& u) const;

  void NastavVerejnuURL(std::string url);
  std::string VerejnaURL() const;
  void NastavZdroj(std::string cesta);
  std::string Zdroj() const;

  // Stops every plugin (all at once) and the supervision; the second call does nothing.
  void Zavri();

  // The /pluginy API; zvysok is the path below "/pluginy" without its leading slash.
  void ServeHTTP(http::ResponseWriter& w, const http::Request& r, std::string_view zvysok,
                 const PovodZapisu& povod);

  // Starts a child from the spawner thread.
  zaklad::Vysledok<zaklad::Proces> spusti(const zaklad::PrikazProcesu& p);

 private:
  explicit Host(Moznosti m);
  void dohlad();
  std::string zapamataj();  // saves the choices; the caller holds mu_

  Moznosti m_;
  // Declared before the plugins: destroyed after them, so no child outlives its spawner
  // while its plugin still owns it.
  zaklad::Spustac spustac_;
  std::vector<std::unique_ptr<Plugin>> pluginy_;

  mutable std::mutex mu_;
  std::condition_variable stopCv_;  // with mu_: zavrety_
  Konfig konfig_;
  std::map<std::string, bool, std::less<>> aktivne_;
  std::vector<std::function<void(const Udalost&)>> odberatelia_;
  std::string verejnaURL_;
  std::string zdroj_;
  bool zavrety_ = false;

  std::thread dohlad_;
};

}  // namespace pluginy
