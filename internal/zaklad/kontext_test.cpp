/*
 * Checks how cancellation, its reason and its callbacks travel through Kontext, using real threads
 * and the real steady clock. Zrus runs callbacks on the calling thread before it returns, so the
 * tests that cancel directly can assert at once. Deadlines fire on the timer thread instead, so
 * those tests wait with Cakaj or sleep past the deadline. The 10s waits are upper bounds that a
 * passing run does not use up.
 */
#include "internal/zaklad/kontext.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace zaklad {
namespace {

using namespace std::chrono_literals;

TEST(Kontext, ZrusKeepsTheFirstReason) {
  Kontext k;
  EXPECT_FALSE(k.Zruseny());
  EXPECT_FALSE(k.Dovod());
  EXPECT_FALSE(k.Cakaj(1ms));
  Error vlastny = Error::New("vlastný");
  k.Zrus(vlastny);
  // An empty reason would become ErrZruseny here if Zrus did not return early on a cancelled
  // context.
  k.Zrus();
  EXPECT_TRUE(k.Zruseny());
  EXPECT_EQ(k.Dovod(), vlastny);
  // The predicate is tested before the clock, so even a zero wait reports true once cancelled.
  EXPECT_TRUE(k.Cakaj(0ns));
  k.Cakaj();

  Kontext prazdny;
  prazdny.Zrus();
  EXPECT_EQ(prazdny.Dovod(), ErrZruseny);
  EXPECT_EQ(ErrZruseny.Text(), "context canceled");
  EXPECT_EQ(ErrVyprsanyTermin.Text(), "context deadline exceeded");
}

TEST(Kontext, ChildrenFollowTheirParentOnly) {
  Kontext rodic;
  Kontext dieta = rodic.Odvodeny();
  Kontext vnuk = dieta.Odvodeny();
  Kontext surodenec = rodic.Odvodeny();

  // Cancelled ahead of the parent, so this sibling must still hold ErrZruseny after the parent
  // ends with another reason.
  surodenec.Zrus();
  EXPECT_FALSE(rodic.Zruseny());
  EXPECT_FALSE(dieta.Zruseny());

  Error dovod = Error::New("koniec");
  rodic.Zrus(dovod);
  EXPECT_EQ(dieta.Dovod(), dovod);
  // The reason arrives in two steps: the parent's callback cancels dieta, whose own callback then
  // cancels vnuk.
  EXPECT_EQ(vnuk.Dovod(), dovod);
  EXPECT_EQ(surodenec.Dovod(), ErrZruseny);
  // A child made of a cancelled parent is born cancelled.
  EXPECT_EQ(rodic.Odvodeny().Dovod(), dovod);
}

TEST(Kontext, Deadlines) {
  Kontext koren;
  Kontext kratky = koren.SDeadlinom(30ms);
  Kontext dlhy = kratky.SDeadlinom(1h);
  EXPECT_FALSE(kratky.Zruseny());
  EXPECT_TRUE(dlhy.Cakaj(10s));
  EXPECT_EQ(kratky.Dovod(), ErrVyprsanyTermin);
  EXPECT_EQ(dlhy.Dovod(), ErrVyprsanyTermin);
  EXPECT_FALSE(koren.Zruseny());

  EXPECT_EQ(koren.SDeadlinom(0ns).Dovod(), ErrVyprsanyTermin);
  EXPECT_EQ(koren.SDeadlinom(-5s).Dovod(), ErrVyprsanyTermin);
  // Adding this duration to the current time would overflow; Po clamps it to the latest time
  // point, so the context stays live.
  EXPECT_FALSE(koren.SDeadlinom(std::chrono::nanoseconds::max()).Cakaj(1ms));

  // The parent's deadline still reaches a child when nobody holds the parent any more.
  std::optional<Kontext> sirota;
  // Both parent handles are temporaries gone after this statement. The timer queue holds only weak
  // pointers, so the child's rodic pointer is what keeps the deadline's state alive.
  sirota = Kontext().SDeadlinom(20ms).Odvodeny();
  EXPECT_TRUE(sirota->Cakaj(10s));
  EXPECT_EQ(sirota->Dovod(), ErrVyprsanyTermin);

  // Cancelling first keeps its reason over the deadline's.
  Kontext skorsi = koren.SDeadlinom(20ms);
  skorsi.Zrus();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(skorsi.Dovod(), ErrZruseny);
}

TEST(Kontext, PriZruseni) {
  Kontext k;
  int a = 0, b = 0, c = 0, d = 0;
  auto ra = k.PriZruseni([&] { ++a; });
  {
    auto rb = k.PriZruseni([&] { ++b; });
  }
  auto rc = k.PriZruseni([&] { ++c; });
  rc = k.PriZruseni([&] { ++d; });  // replaces and unregisters the one before
  k.Zrus();
  k.Zrus();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 1);

  int hned = 0;
  auto r = k.PriZruseni([&] { ++hned; });
  EXPECT_EQ(hned, 1);

  // A handle moved away keeps the function registered; the moved-from one does nothing.
  Kontext k2;
  int e = 0;
  Kontext::Registracia presunuta;
  {
    auto povodna = k2.PriZruseni([&] { ++e; });
    presunuta = std::move(povodna);
  }
  k2.Zrus();
  EXPECT_EQ(e, 1);

  // The handle may outlive its context.
  Kontext::Registracia dlha;
  {
    Kontext kratky;
    // The handle holds a weak pointer to the state, so its destructor finds nothing to unregister
    // once kratky is gone.
    dlha = kratky.PriZruseni([] {});
  }
}

TEST(Kontext, CallbackMayDropItsOwnRegistration) {
  Kontext k;
  std::optional<Kontext::Registracia> r;
  int volane = 0;
  r = k.PriZruseni([&] {
    ++volane;
    // Zrus has already taken the function out of the map. Odregistruj recognises its own thread
    // and returns; waiting here would deadlock.
    r.reset();
  });
  k.Zrus();
  EXPECT_EQ(volane, 1);
  EXPECT_FALSE(r.has_value());
}

TEST(KontextConcurrent, UnregisteringWaitsForARunningCallback) {
  Kontext k;
  std::atomic<bool> zacal{false}, skoncil{false};
  auto r = std::make_unique<Kontext::Registracia>(k.PriZruseni([&] {
    zacal = true;
    std::this_thread::sleep_for(50ms);
    skoncil = true;
  }));
  std::thread t([&] { k.Zrus(); });
  while (!zacal) std::this_thread::yield();
  // The callback is still running on t, so this blocks until it returns; otherwise skoncil could
  // still be false below.
  r.reset();
  EXPECT_TRUE(skoncil);
  t.join();
}

TEST(KontextConcurrent, ManyWaitersAndCancellers) {
  Kontext rodic;
  std::vector<Kontext> deti;
  for (int i = 0; i < 16; ++i) deti.push_back(i % 2 ? rodic.Odvodeny() : rodic.SDeadlinom(1h));
  std::atomic<int> prebudene{0}, volania{0};
  std::vector<Kontext::Registracia> registracie;
  for (auto& d : deti) registracie.push_back(d.PriZruseni([&] { ++volania; }));
  std::vector<std::thread> vlakna;
  for (auto& d : deti) {
    vlakna.emplace_back([&, d] {
      d.Cakaj();
      ++prebudene;
    });
  }
  // Only one of the four gets past the zruseny check, so each child's callback runs once: 16
  // calls, not 64.
  for (int i = 0; i < 4; ++i) vlakna.emplace_back([&] { rodic.Zrus(); });
  for (auto& t : vlakna) t.join();
  EXPECT_EQ(prebudene, 16);
  EXPECT_EQ(volania, 16);
}

}  // namespace
}  // namespace zaklad
