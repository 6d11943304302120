// The CAD bridge: what the viewer sees of the CAD adapters among the plugins. It lists
// them, counts the calls, forwards one call at a time to one adapter, and fans the
// adapters' state changes and pushed events out to every open event stream. The first
// event stream activates the "cad" kind, which starts the enabled adapters.
//
//   auto most = cadmost::Sluzba::Nova(host);   // null without a host
//   most->ServeHTTP(w, r, "udalosti", povod);  // the routes below "/cad"
//
// Events are encoded once into a frame that every open stream's queue shares; a queue
// holds at most kFronta frames, and a stream that does not keep up simply misses the
// frames beyond that, so nothing a plugin's reader does ever waits for a viewer.
//
// Lifetime: the host outlives the bridge. The bridge's subscription to the host holds
// only a weak reference to the fan-out, so events published after the bridge is gone are
// dropped. Every event stream has ended (the HTTP server closed) before the bridge is
// destroyed.
//
// Locks: the fan-out's mu guards the clients, their queues, the activation flag, the
// stop flag and the counters. It is never held while a plugin is called, a plugin's or the
// host's lock is taken, or a response is written. Every method may be called from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/pluginy/protokol/protokol.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/log.hpp"

namespace cadmost {

// The version of the bridge's interface to the viewer.
inline constexpr int64_t kProtokol = 1;
// Frames waiting per event stream.
inline constexpr size_t kFronta = 64;

// One adapter as the viewer sees it.
struct StavAdaptera {
  std::string id;
  std::string nazov;
  std::string cad;
  std::vector<std::string> verzie;
  std::vector<std::string> jadro;
  std::vector<std::string> schopnosti;
  bool zapnuty = false;
  std::string stav;
  std::string subor;
  std::string od;  // RFC 3339, empty when never started
};
void Zapis(zaklad::json::Writer& w, const StavAdaptera& s);

struct Info {
  std::vector<StavAdaptera> adaptery;
};
void Zapis(zaklad::json::Writer& w, const Info& i);

struct Telemetria {
  bool zapnute = false;
  int64_t adaptery = 0;
  int64_t klienti = 0;
  int64_t operacie = 0;
  int64_t timeouty = 0;
  int64_t restarty = 0;
};
void Zapis(zaklad::json::Writer& w, const Telemetria& t);

// The payload of an event frame.
struct Udalost {
  std::string typ;  // "stav" | "push"
  std::string adapter;
  std::string stav;
  std::string subor;
  std::string udalost;
  std::string data;  // raw JSON
};
void Zapis(zaklad::json::Writer& w, const Udalost& u);

class Sluzba {
 public:
  // The bridge over a host, subscribed to its events; null for no host.
  static std::unique_ptr<Sluzba> Nova(pluginy::Host* host);
  Sluzba(const Sluzba&) = delete;
  Sluzba& operator=(const Sluzba&) = delete;
  ~Sluzba();

  // Period of the keep-alive comment on event streams. Set before serving.
  std::chrono::nanoseconds KeepAlive = std::chrono::seconds(15);

  // Activates the bridge (logged the first time) and starts the enabled adapters that do
  // not run, in the background.
  void Zapni();
  // Whether the user enabled at least one adapter without a description error.
  bool Zapnuty() const;
  // Ends every open event stream, and every one opened later.
  void Zavri();

  std::vector<StavAdaptera> Adaptery() const;
  cadmost::Info Info() const;
  Telemetria Stav() const;
  // Forwards one call to one adapter: the raw result, or the error.
  std::pair<std::string, std::optional<protokol::Chyba>> Zavolaj(std::string_view adapter, std::string_view op,
                                                                 std::string_view args);

  // The routes; zvysok is the path below "/cad" without its leading slash.
  void ServeHTTP(http::ResponseWriter& w, const http::Request& r, std::string_view zvysok,
                 const pluginy::PovodZapisu& povod);

  struct Rozvod;

 private:
  Sluzba(pluginy::Host& h, std::shared_ptr<Rozvod> rozvod);
  void udalosti(http::ResponseWriter& w, const http::Request& r);
  void operacia(http::ResponseWriter& w, const http::Request& r);

  pluginy::Host& h_;
  std::shared_ptr<zaklad::Logger> log_;
  std::shared_ptr<Rozvod> rozvod_;
};

}  // namespace cadmost
