// Child processes through the programs every Linux system has (cat, sh, sleep): pipes both
// ways, how a child ended, signals, time-outs, and children that die with the thread that
// started them; extra pipes, a whole environment of its own and a process group.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

using namespace std::chrono_literals;

TEST(Proces, PipesBothWays) {
  auto p = Proces::Spusti({.argv = {"cat"}, .vstup = Prud::Rura, .vystup = Prud::Rura});
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_GT(p->Id(), 0);
  ASSERT_FALSE(p->Vstup().Pis("riadok\n"));
  p->Vstup().Zavri();
  EXPECT_EQ(p->Vystup().CitajVsetko(10s).value_or("<chyba>"), "riadok\n");
  auto s = p->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_TRUE(s->Uspech());
  EXPECT_EQ(s->Text(), "exit status 0");
}

// Extra pipes land at 3, 4, … in order, each the way asked, and nothing else of ours comes
// along beside them.
TEST(Proces, ExtraPipes) {
  auto p = Proces::Spusti({.argv = {"sh", "-c",
                                    "read x <&3; echo \"$x\" >&4; "
                                    "for f in 5 6 7 8 9; do [ -e /proc/$$/fd/$f ] && echo \"navyse $f\" >&4; done; true"},
                           .vystup = Prud::Nulovy,
                           .dalsie_rury = {SmerRury::DoDietata, SmerRury::ZDietata}});
  ASSERT_TRUE(p) << p.error().Text();
  ASSERT_FALSE(p->DalsiaRura(0).Pis("ping\n"));
  p->DalsiaRura(0).Zavri();
  EXPECT_EQ(p->DalsiaRura(1).CitajVsetko(10s).value_or("<chyba>"), "ping\n");
  auto s = p->Pockaj();
  ASSERT_TRUE(s && s->Uspech());
}

TEST(Proces, HowItEnded) {
  struct {
    const char* prikaz;
    int kod, signal;
    const char* text;
  } pripady[] = {
      {"exit 3", 3, 0, "exit status 3"},
      {"echo chyba >&2; exit 0", 0, 0, "exit status 0"},
      {"kill -TERM $$", 0, 15, "signal: terminated"},
  };
  for (const auto& p : pripady) {
    auto s = SpustiVShelli(p.prikaz);
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(s->kod, p.kod) << p.prikaz;
    EXPECT_EQ(s->signal, p.signal) << p.prikaz;
    EXPECT_EQ(s->Text(), p.text) << p.prikaz;
  }

  auto nie = Proces::Spusti({.argv = {"gv-taky-program-nie-je"}});
  EXPECT_EQ(nie ? "" : nie.error().Text(), "exec: \"gv-taky-program-nie-je\": executable file not found in $PATH");
  auto argument = Proces::Spusti({.argv = {"/bin/true", std::string("a\0b", 3)}});
  EXPECT_EQ(argument ? "" : argument.error().Text(), "fork/exec /bin/true: invalid argument");
}

// A read waits only as long as allowed; a write to a child that stopped reading is an error
// of the call, never a signal that ends us; killing ends the child at once.
TEST(Proces, TimeoutsAndKilling) {
  auto p = Proces::Spusti({.argv = {"sleep", "30"}, .vstup = Prud::Rura, .vystup = Prud::Rura});
  ASSERT_TRUE(p) << p.error().Text();
  char b[16];
  const auto zac = std::chrono::steady_clock::now();
  auto n = p->Vystup().Citaj(b, 100ms);
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 5s);
  ASSERT_FALSE(n);
  EXPECT_TRUE(Is(n.error(), ErrCasRury)) << n.error().Text();

  ASSERT_FALSE(p->Zabi());
  auto s = p->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Text(), "signal: killed");
  EXPECT_FALSE(p->Zabi());  // awaited: nothing is killed any more
  EXPECT_EQ(p->Pockaj()->signal, 9);

  auto zatvoreny = Proces::Spusti(
      {.argv = {"sh", "-c", "exec 0<&-; exec sleep 30"}, .vstup = Prud::Rura, .vystup = Prud::Nulovy, .chyby = Prud::Nulovy});
  ASSERT_TRUE(zatvoreny) << zatvoreny.error().Text();
  Error e;
  for (int i = 0; i < 200 && !e; ++i) {
    e = zatvoreny->Vstup().Pis(std::string(65536, 'x'));
  }
  EXPECT_EQ(e.Text(), "write |1: broken pipe");
}

// A child that must die with us is killed when the thread that forked it ends: the
// Spustac's thread, which lives as long as the Spustac. A Proces still running when
// destroyed is killed and awaited.
TEST(Proces, DiesWithItsSpawner) {
  std::optional<Proces> dieta;
  {
    Spustac spustac;
    auto p = spustac.Spusti({.argv = {"sleep", "30"}, .vystup = Prud::Rura, .zomri_s_rodicom = true});
    ASSERT_TRUE(p) << p.error().Text();
    dieta.emplace(std::move(*p));
    char b[1];
    EXPECT_FALSE(dieta->Vystup().Citaj(b, 200ms)) << "still running while the spawner lives";
  }
  EXPECT_EQ(dieta->Vystup().CitajVsetko(10s).value_or("<bez konca>"), "");
  auto s = dieta->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->signal, 9);

  const auto zac = std::chrono::steady_clock::now();
  {
    auto dlhy = Proces::Spusti({.argv = {"sleep", "30"}});
    ASSERT_TRUE(dlhy) << dlhy.error().Text();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 10s);
}

// The environment given is the child's whole environment; a child that leads its own group
// takes the helpers it started with it when killed (the pipe they share then closes at once).
TEST(Proces, EnvironmentAndGroup) {
  auto env = Proces::Spusti({.argv = {"sh", "-c", "echo \"$GV_A:$HOME\""},
                             .vystup = Prud::Rura,
                             .prostredie = std::vector<std::string>{"GV_A=1"}});
  ASSERT_TRUE(env) << env.error().Text();
  EXPECT_EQ(env->Vystup().CitajVsetko(10s).value_or("<bez konca>"), "1:\n");

  for (bool skupina : {true, false}) {
    auto p = Proces::Spusti({.argv = {"sh", "-c", "sleep 5 & echo x; wait"},
                             .vystup = Prud::Rura,
                             .vlastna_skupina = skupina});
    ASSERT_TRUE(p) << p.error().Text();
    char b[2];
    ASSERT_TRUE(p->Vystup().Citaj(b, 10s));
    ASSERT_FALSE(p->Zabi());
    auto zvysok = p->Vystup().CitajVsetko(1500ms);
    EXPECT_EQ(zvysok.has_value(), skupina) << "the helper outlived its killed parent only without a group";
  }
}

}  // namespace
}  // namespace zaklad
