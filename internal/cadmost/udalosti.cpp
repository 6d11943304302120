// The event stream: the snapshot frame, then the adapters' frames as they come and a
// keep-alive comment every KeepAlive, until the client goes or the bridge stops.
#include <chrono>

#include "internal/cadmost/rozvod.hpp"
#include "internal/cadmost/sluzba.hpp"

namespace cadmost {

namespace {

constexpr std::string_view kKeepAlive = ": keep-alive\n\n";

bool zapis(http::ResponseWriter& w, std::string_view s) { return w.Write(s).has_value(); }

// Registered for as long as the stream runs; removed however it ends.
class Registracia {
 public:
  Registracia(Sluzba::Rozvod& r, Klient& k) : r_(r), k_(k) {
    std::lock_guard l(r_.mu);
    r_.klienti.push_back(&k_);
  }
  ~Registracia() {
    std::lock_guard l(r_.mu);
    std::erase(r_.klienti, &k_);
  }
  Registracia(const Registracia&) = delete;
  Registracia& operator=(const Registracia&) = delete;

 private:
  Sluzba::Rozvod& r_;
  Klient& k_;
};

}  // namespace

void Sluzba::udalosti(http::ResponseWriter& w, const http::Request& r) {
  w.header().Set("Content-Type", "text/event-stream; charset=utf-8");
  w.header().Set("Connection", "keep-alive");
  w.header().Set("X-Accel-Buffering", "no");
  w.WriteHeader(200);

  Rozvod& rz = *rozvod_;
  Klient k;
  Registracia reg(rz, k);
  // The client's leaving wakes the stream at once.
  auto odchod = r.ctx.PriZruseni([&rz, &k] {
    std::lock_guard l(rz.mu);
    k.odisiel = true;
    k.cv.notify_one();
  });
  Zapni();

  // Registered before the snapshot, so nothing published after it is missed.
  {
    std::string telo;
    zaklad::json::Writer jw(telo);
    Zapis(jw, Info());
    if (jw.Finish()) return;
    if (!zapis(w, "event: snimka\ndata: ") || !zapis(w, telo) || !zapis(w, "\n\n") || w.Flush()) return;
  }

  using Hodiny = std::chrono::steady_clock;
  const auto perioda = std::max(KeepAlive, std::chrono::nanoseconds(std::chrono::milliseconds(1)));
  auto tik = Hodiny::now() + perioda;
  std::vector<Ramec> davka;
  davka.reserve(kFronta);
  while (true) {
    {
      std::unique_lock l(rz.mu);
      k.cv.wait_until(l, tik, [&] { return k.pocet > 0 || k.odisiel || rz.stop; });
      if (k.odisiel || rz.stop) return;
      k.Vyber(davka);
    }
    // Frames that came together go out in one piece.
    for (const Ramec& f : davka) {
      if (!zapis(w, *f)) return;
    }
    const bool ramce = !davka.empty();
    davka.clear();
    if (const auto teraz = Hodiny::now(); teraz >= tik) {
      if (!zapis(w, kKeepAlive)) return;
      tik += perioda;
      if (tik <= teraz) tik = teraz + perioda;
    } else if (!ramce) {
      continue;
    }
    if (w.Flush()) return;
  }
}

}  // namespace cadmost
