// One plugin executable for the whole run: its child process across starts, stops and
// automatic restarts, the numbering of requests and the matching of replies, the liveness
// state kept by "ping", the standard-error log lines and the snapshot.
//
// Locks: mu_ guards the process and the state; pisMu_ serialises writing request lines to
// the child and closing its input. No thread holds both, nor either together with the
// host's lock: everything fetched from the host (configuration, URL, sidecar path) is read
// before mu_ is taken, and events are published after it is released. Each call waits on
// its own one-slot reply box, which the reader fills and only the waiter closes.
//
// Threads per start: a reader of the child's output, one of its standard error, and a
// waiter for its end. Background work (restarts, pushes) runs on short threads the plugin
// counts; the destructor waits for all of them, so the Host must stop the plugin (Zastav)
// before destroying it. Every public method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/pluginy/protokol/protokol.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace pluginy {

class Host;

using Hodnoty = std::map<std::string, zaklad::json::Value>;

// The liveness states.
inline constexpr std::string_view kNedostupny = "nedostupny";
inline constexpr std::string_view kBezi = "bezi";
inline constexpr std::string_view kPripojeny = "pripojeny";
inline constexpr std::string_view kBeziBezCadu = "bezi_bez_cadu";

// The snapshot of one plugin, as the HTTP API and the CAD bridge show it.
struct Stav {
  std::string id;
  std::string druh;
  std::string nazov;
  bool zapnuty = false;
  std::string stav;
  std::string subor;
  int64_t port = 0;
  std::optional<std::chrono::system_clock::time_point> od;
  int64_t restarty = 0;
  std::string chyba;
  protokol::Manifest manifest;
  Hodnoty konfiguracia;
};
void Zapis(zaklad::json::Writer& w, const Stav& s);
// A snapshot's time as the JSON forms show it: RFC 3339 in UTC with whole seconds,
// 2026-11-02T10:00:00Z.
std::string CasUTC(std::chrono::system_clock::time_point t);

// A one-shot signal: raised once, awaited by any number of threads.
class Signal {
 public:
  void Zdvihni();
  bool Zdvihnuty() const;
  // True when it was raised within the time.
  bool Cakaj(std::chrono::nanoseconds najviac) const;
  void Cakaj() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool zdvihnuty_ = false;
};

class Plugin {
 public:
  Plugin(protokol::Manifest manifest, std::string exe, Host& host, std::string chyba);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();

  const protokol::Manifest& Manifest() const { return manifest_; }
  const std::string& Id() const { return manifest_.id; }
  const std::string& Exe() const { return exe_; }

  bool Bezi() const;
  int64_t Port() const;
  std::string StavPluginu() const;
  bool Zapnuty() const;
  int64_t Restarty() const;
  const std::string& Chyba() const { return chyba_; }
  // The process id of the current child, 0 without one.
  int64_t Pid() const;

  // Starts the process and identifies it; success at once when a process is set.
  zaklad::Error Spusti();
  // Spusti, logging a failure; what the host runs in the background.
  void spustiAlog();
  // The call used from outside the plugins (the CAD bridge): the raw result, or the error
  // as a protokol::Chyba.
  std::pair<std::string, std::optional<protokol::Chyba>> Zavolaj(std::string_view op, std::string_view args);
  // A call with the reply decoded: the reply's "vysledok" handed to dekoduj when it is
  // there and the reply says ok.
  zaklad::Error zavolajDo(std::string_view op, std::string_view args, std::chrono::nanoseconds limit,
                          const std::function<zaklad::Error(const zaklad::json::Value&)>& dekoduj = {});
  // The one place that writes requests.
  zaklad::Vysledok<protokol::Sprava> zavolaj(std::string_view op, std::string_view args,
                                              std::chrono::nanoseconds limit);
  void Ping();
  void posliNastav(const Hodnoty& k);
  void posliZdroj(const std::string& cesta);
  // The automatic restart with its back-off.
  void Restartuj();
  // The requested stop: returns once the process has ended.
  void Zastav();
  Stav Snimka() const;

  void nastavZapnuty(bool zapnuty);
  // No start after this (the host is closing); wakes a restart waiting in its pause.
  void ukonci();
  // Runs praca on a short thread the plugin waits for before it is destroyed.
  void naPozadi(std::function<void()> praca);

 private:
  struct Schranka;
  struct Beh;

  std::string_view kodNedostupny() const;
  zaklad::Error zlyhalStart(const zaklad::Error& e);
  void zastavProces(bool zastavuj);
  void citaj(std::shared_ptr<Beh> beh);
  void citajChyby(std::shared_ptr<Beh> beh);
  void cakajNaKoniec(std::shared_ptr<Beh> beh);
  void publikujStav(const std::string& stav, const std::string& subor);

  const protokol::Manifest manifest_;
  const std::string exe_;
  Host& h_;
  const std::string chyba_;

  mutable std::mutex mu_;
  std::condition_variable zmena_;  // with mu_: zastavuj_, zapnuty_ or koniec_ changed
  std::shared_ptr<Beh> beh_;
  std::map<int64_t, std::shared_ptr<Schranka>> cakajuce_;
  int64_t dalsieID_ = 0;
  std::string stav_{kNedostupny};
  std::string subor_;
  int64_t port_ = 0;
  std::optional<std::chrono::system_clock::time_point> od_;
  int64_t timeouty_ = 0;
  int64_t restarty_ = 0;
  bool zastavuj_ = false;
  bool zapnuty_ = false;
  bool koniec_ = false;
  std::string chybaStartu_;

  std::mutex pisMu_;

  // The threads still running for this plugin (background work, readers, waiters).
  std::mutex ulohyMu_;
  std::condition_variable ulohyCv_;
  int ulohy_ = 0;
};

}  // namespace pluginy
