#include "internal/zaklad/kontext.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zaklad {

const Error ErrZruseny = Error::New("context canceled");
const Error ErrVyprsanyTermin = Error::New("context deadline exceeded");

namespace {

using Hodiny = std::chrono::steady_clock;

// Adds d to now without overflowing; a wait that long is a wait without end.
Hodiny::time_point Po(std::chrono::nanoseconds d) {
  auto teraz = Hodiny::now();
  if (d > Hodiny::time_point::max() - teraz) return Hodiny::time_point::max();
  return teraz + std::chrono::duration_cast<Hodiny::duration>(d);
}

}  // namespace

struct Kontext::Stav {
  std::mutex mu;
  std::condition_variable cv;
  bool zruseny = false;
  Error dovod;
  uint64_t dalsie_id = 1;
  std::map<uint64_t, std::function<void()>> funkcie;
  // The function Zrus is running right now (outside the lock) and on which thread, so
  // that unregistering it from elsewhere can wait until it has returned.
  uint64_t bezi_id = 0;
  std::thread::id bezi_vo;

  // The parent stays alive while a child does: its deadline must still reach the child.
  // Declared before v_rodicovi so that the registration goes first.
  std::shared_ptr<Stav> rodic;
  Registracia v_rodicovi;
  // The key of this context's deadline in the timer queue, when it has one.
  std::optional<std::pair<Hodiny::time_point, uint64_t>> termin;

  ~Stav();
  void Zrus(Error d);
  void Odregistruj(uint64_t id);
};

namespace {

// One thread for the deadlines of every context in the process.
class Casovac {
 public:
  using Kluc = std::pair<Hodiny::time_point, uint64_t>;

  static Casovac& Instancia() {
    static Casovac c;
    return c;
  }

  Kluc Pridaj(Hodiny::time_point kedy, std::weak_ptr<Kontext::Stav> stav) {
    std::lock_guard lock(mu_);
    if (!vlakno_.joinable()) vlakno_ = std::thread([this] { Bez(); });
    Kluc k{kedy, ++dalsie_id_};
    bool prvy = fronta_.empty() || k < fronta_.begin()->first;
    fronta_.emplace(k, std::move(stav));
    if (prvy) cv_.notify_one();
    return k;
  }

  void Odober(const Kluc& k) {
    std::lock_guard lock(mu_);
    fronta_.erase(k);
  }

  ~Casovac() {
    {
      std::lock_guard lock(mu_);
      koniec_ = true;
    }
    cv_.notify_one();
    if (vlakno_.joinable()) vlakno_.join();
  }

 private:
  void Bez() {
    std::unique_lock lock(mu_);
    while (!koniec_) {
      if (fronta_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto kedy = fronta_.begin()->first.first;
      if (Hodiny::now() < kedy) {
        cv_.wait_until(lock, kedy);
        continue;
      }
      std::weak_ptr<Kontext::Stav> w = std::move(fronta_.begin()->second);
      fronta_.erase(fronta_.begin());
      lock.unlock();
      if (auto s = w.lock()) s->Zrus(ErrVyprsanyTermin);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Kluc, std::weak_ptr<Kontext::Stav>> fronta_;
  uint64_t dalsie_id_ = 0;
  bool koniec_ = false;
  std::thread vlakno_;
};

}  // namespace

Kontext::Stav::~Stav() {
  if (termin) Casovac::Instancia().Odober(*termin);
}

void Kontext::Stav::Zrus(Error d) {
  std::unique_lock lock(mu);
  if (zruseny) return;
  zruseny = true;
  dovod = d ? std::move(d) : ErrZruseny;
  cv.notify_all();
  bezi_vo = std::this_thread::get_id();
  while (!funkcie.empty()) {
    auto uzol = funkcie.extract(funkcie.begin());
    bezi_id = uzol.key();
    lock.unlock();
    try {
      uzol.mapped()();
    } catch (...) {
      // A callback must not throw; one that does must not stop the others.
    }
    lock.lock();
    bezi_id = 0;
    cv.notify_all();
  }
  bezi_vo = {};
}

void Kontext::Stav::Odregistruj(uint64_t id) {
  std::unique_lock lock(mu);
  if (funkcie.erase(id)) return;
  // Already taken by Zrus: wait until it has returned, unless it is this very thread
  // that runs it (a callback that drops its own registration).
  if (bezi_vo == std::this_thread::get_id()) return;
  cv.wait(lock, [&] { return bezi_id != id; });
}

Kontext::Registracia::Registracia(Registracia&& o) noexcept : zrus_(std::exchange(o.zrus_, nullptr)) {}

Kontext::Registracia& Kontext::Registracia::operator=(Registracia&& o) noexcept {
  if (this != &o) {
    if (zrus_) zrus_();
    zrus_ = std::exchange(o.zrus_, nullptr);
  }
  return *this;
}

Kontext::Registracia::~Registracia() {
  if (zrus_) zrus_();
}

Kontext::Kontext() : stav_(std::make_shared<Stav>()) {}

Kontext Kontext::Odvodeny() const {
  auto dieta = std::make_shared<Stav>();
  dieta->rodic = stav_;
  std::weak_ptr<Stav> w = dieta;
  Stav* rodic = stav_.get();
  dieta->v_rodicovi = PriZruseni([w, rodic] {
    if (auto d = w.lock()) {
      Error dovod;
      {
        std::lock_guard lock(rodic->mu);
        dovod = rodic->dovod;
      }
      d->Zrus(dovod);
    }
  });
  return Kontext(std::move(dieta));
}

Kontext Kontext::SDeadlinom(std::chrono::nanoseconds d) const {
  Kontext dieta = Odvodeny();
  if (d <= std::chrono::nanoseconds::zero()) {
    dieta.stav_->Zrus(ErrVyprsanyTermin);
    return dieta;
  }
  auto kluc = Casovac::Instancia().Pridaj(Po(d), dieta.stav_);
  std::lock_guard lock(dieta.stav_->mu);
  dieta.stav_->termin = kluc;
  return dieta;
}

void Kontext::Zrus(Error dovod) const { stav_->Zrus(std::move(dovod)); }

bool Kontext::Zruseny() const {
  std::lock_guard lock(stav_->mu);
  return stav_->zruseny;
}

Error Kontext::Dovod() const {
  std::lock_guard lock(stav_->mu);
  return stav_->dovod;
}

bool Kontext::Cakaj(std::chrono::nanoseconds d) const {
  auto kedy = Po(d);
  std::unique_lock lock(stav_->mu);
  if (kedy == Hodiny::time_point::max()) {
    stav_->cv.wait(lock, [&] { return stav_->zruseny; });
    return true;
  }
  return stav_->cv.wait_until(lock, kedy, [&] { return stav_->zruseny; });
}

void Kontext::Cakaj() const {
  std::unique_lock lock(stav_->mu);
  stav_->cv.wait(lock, [&] { return stav_->zruseny; });
}

Kontext::Registracia Kontext::PriZruseni(std::function<void()> f) const {
  Registracia r;
  std::unique_lock lock(stav_->mu);
  if (stav_->zruseny) {
    lock.unlock();
    f();
    return r;
  }
  uint64_t id = stav_->dalsie_id++;
  stav_->funkcie.emplace(id, std::move(f));
  std::weak_ptr<Stav> w = stav_;
  r.zrus_ = [w, id] {
    if (auto s = w.lock()) s->Odregistruj(id);
  };
  return r;
}

}  // namespace zaklad
