// Files of folder sources. A folder may be a network share whose open blocks for minutes,
// so the open runs on a thread of its own and the caller waits only as long as allowed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace vydania {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimitOtvorenia = 15s;

// The one-slot channel between the opening thread and the waiting caller. A caller that
// stops waiting marks it abandoned; the opener then closes what it opened.
struct Kanal {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<zaklad::Vysledok<zaklad::Subor>> v;
  bool koniec_cakania = false;
  bool opusteny = false;
};

class SuborovyPrud final : public Prud {
 public:
  explicit SuborovyPrud(zaklad::Subor s) : subor_(std::move(s)) {}
  zaklad::Vysledok<size_t> Citaj(std::span<char> buf) override { return subor_.Citaj(buf); }

 private:
  zaklad::Subor subor_;
};

zaklad::Error neodpoveda(const std::string& cesta, const zaklad::Error& dovod) {
  return zaklad::Errorf("%s: priečinok neodpovedá (%w)", cesta, dovod);
}

}  // namespace

zaklad::Vysledok<Otvoreny> otvorSubor(const zaklad::Kontext& ctx, const std::string& cesta) {
  if (ctx.Zruseny()) return zaklad::Zle(neodpoveda(cesta, ctx.Dovod()));
  zaklad::Kontext c = ctx.SDeadlinom(kLimitOtvorenia);
  auto kanal = std::make_shared<Kanal>();
  try {
    std::thread([kanal, cesta] {
      // A pipe or a device could block every read, which nothing here could interrupt; a
      // folder stays allowed: its first read fails at once.
      auto v = zaklad::Subor::Otvor(cesta, zaklad::DruhSuboru::SuborAleboPriecinok);
      std::unique_lock lock(kanal->mu);
      if (kanal->opusteny) {
        lock.unlock();
        return;  // v closes the file
      }
      kanal->v = std::move(v);
      kanal->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    return zaklad::Zle(zaklad::Errorf("open %s: %s", cesta, e.what()));
  }

  auto budik = c.PriZruseni([kanal] {
    std::lock_guard lock(kanal->mu);
    kanal->koniec_cakania = true;
    kanal->cv.notify_all();
  });
  std::unique_lock lock(kanal->mu);
  kanal->cv.wait(lock, [&] { return kanal->v.has_value() || kanal->koniec_cakania; });
  if (!kanal->v) {
    kanal->opusteny = true;
    lock.unlock();
    return zaklad::Zle(neodpoveda(cesta, c.Dovod()));
  }
  auto v = std::move(*kanal->v);
  lock.unlock();
  if (!v) return zaklad::Zle(std::move(v.error()));
  const int64_t velkost = v->Velkost();
  return Otvoreny{std::make_unique<SuborovyPrud>(std::move(*v)), velkost};
}

}  // namespace vydania
