// Child processes through a small program of ours (testdata/dieta.cpp) that is built for
// every system, as a plugin is: pipes both ways, how a child ended, time-outs, killing,
// and a child that must die with its parent dying when the parent is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

using namespace std::chrono_literals;

const std::string kDieta = GV_DIETA;

TEST(ProcesDietata, PipesBothWaysAndEnds) {
  auto p = Proces::Spusti({.argv = {kDieta, "cat"}, .vstup = Prud::Rura, .vystup = Prud::Rura});
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_GT(p->Id(), 0);
  const std::string data = "riadok\n" + std::string(200000, 'x');  // more than a pipe holds
  std::thread pisar([&] {
    EXPECT_FALSE(p->Vstup().Pis(data));
    p->Vstup().Zavri();
  });
  EXPECT_EQ(p->Vystup().CitajVsetko(20s).value_or("<chyba>"), data);
  pisar.join();
  auto s = p->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Text(), "exit status 0");

  struct {
    std::vector<std::string> argv;
    std::string stav_alebo_chyba;
  } pripady[] = {
      {{kDieta, "koniec", "3"}, "exit status 3"},
      {{kDieta, "koniec", "0"}, "exit status 0"},
      {{kDieta, std::string("a\0b", 3)}, "fork/exec " + NajdiProgram(kDieta).value_or("?").string() + ": invalid argument"},
  };
  for (const auto& c : pripady) {
    auto d = Proces::Spusti({.argv = c.argv, .chyby = Prud::Rura});
    if (!d) {
      EXPECT_EQ(d.error().Text(), c.stav_alebo_chyba);
      continue;
    }
    EXPECT_EQ(d->Chyby().CitajVsetko(10s).value_or("<chyba>").starts_with("chyba"), true);
    auto k = d->Pockaj();
    ASSERT_TRUE(k) << k.error().Text();
    EXPECT_EQ(k->Text(), c.stav_alebo_chyba);
  }
  auto nie = Proces::Spusti({.argv = {"gv-taky-program-nie-je"}});
  ASSERT_FALSE(nie);
  EXPECT_TRUE(nie.error().Text().starts_with("exec: \"gv-taky-program-nie-je\": executable file not found in "))
      << nie.error().Text();
}

TEST(ProcesDietata, TimeoutsAndKilling) {
  auto p = Proces::Spusti({.argv = {kDieta, "spi", "30"}, .vstup = Prud::Rura, .vystup = Prud::Rura});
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
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 10s);

  auto bez = Proces::Spusti({.argv = {kDieta, "bez-vstupu"}, .vstup = Prud::Rura, .vystup = Prud::Nulovy});
  ASSERT_TRUE(bez) << bez.error().Text();
  Error e;
  for (int i = 0; i < 400 && !e; ++i) e = bez->Vstup().Pis(std::string(65536, 'x'));
  EXPECT_EQ(e.Text(), "write |1: broken pipe");
}

// Pipes at the child's descriptors 3 and 4, as its C runtime reads them (a browser's
// debugging pipe): every byte comes back as it went (no text mode turns \n into \r\n or
// ends the stream at ^Z), more than a pipe holds, no descriptor beyond them reaches the
// child, and its standard streams still work beside them.
TEST(ProcesDietata, ExtraPipesAtDescriptorsThreeAndFour) {
  auto p = Proces::Spusti({.argv = {kDieta, "rury"},
                           .vystup = Prud::Rura,
                           .dalsie_rury = {SmerRury::DoDietata, SmerRury::ZDietata}});
  ASSERT_TRUE(p) << p.error().Text();
  const std::string riadok = std::string("a\0b\r\x1a", 5) + std::string(200000, 'x') + "\n";
  std::thread pisar([&] { EXPECT_FALSE(p->DalsiaRura(0).Pis(riadok)); });
  const std::string spat = p->DalsiaRura(1).CitajVsetko(20s).value_or("<chyba>");
  EXPECT_TRUE(spat == riadok + "-") << spat.size() << " bytes: " << testing::PrintToString(spat.substr(0, 16));
  pisar.join();
  EXPECT_EQ(p->Vystup().CitajVsetko(20s).value_or("<chyba>"), "hotovo\n");
  auto s = p->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Text(), "exit status 0");
}

// The child's child must die with it: once the child is killed, nothing holds the pipe
// they share, so our read ends well before the grandchild's 30 s.
TEST(ProcesDietata, GrandchildDiesWithKilledParent) {
  auto p = Proces::Spusti({.argv = {kDieta, "vnuk"}, .vystup = Prud::Rura, .chyby = Prud::Rura});
  ASSERT_TRUE(p) << p.error().Text();
  char b[8] = {};
  auto n = p->Vystup().Citaj(b, 20s);
  ASSERT_TRUE(n) << n.error().Text();
  ASSERT_EQ(std::string(b, *n), "ok\n") << p->Chyby().CitajVsetko(1s).value_or("");
  const auto zac = std::chrono::steady_clock::now();
  ASSERT_FALSE(p->Zabi());
  EXPECT_EQ(p->Vystup().CitajVsetko(20s).value_or("<vnuk žije>"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 15s);
}

// The environment given is the child's whole environment, none of ours beside it; a child
// that leads a group of its own takes its ordinary children with it when killed (the pipe
// they share then closes at once, well before the grandchild's 30 s).
TEST(ProcesDietata, OwnEnvironmentAndGroup) {
  ASSERT_FALSE(NastavPremennu("GV_NASA", "1"));
  struct {
    std::string premenna, vypis;
  } pripady[] = {{"GV_A", "a=b\n"}, {"GV_NASA", "<nie>\n"}};
  for (const auto& c : pripady) {
    auto p = Proces::Spusti({.argv = {kDieta, "prostredie", c.premenna},
                             .vystup = Prud::Rura,
                             .prostredie = std::vector<std::string>{"GV_A=a=b"}});
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->Vystup().CitajVsetko(20s).value_or("<chyba>"), c.vypis) << c.premenna;
  }

  auto p = Proces::Spusti({.argv = {kDieta, "skupina"}, .vystup = Prud::Rura, .chyby = Prud::Rura, .vlastna_skupina = true});
  ASSERT_TRUE(p) << p.error().Text();
  char b[8] = {};
  auto n = p->Vystup().Citaj(b, 20s);
  ASSERT_TRUE(n) << n.error().Text();
  ASSERT_EQ(std::string(b, *n), "ok\n") << p->Chyby().CitajVsetko(1s).value_or("");
  const auto zac = std::chrono::steady_clock::now();
  ASSERT_FALSE(p->Zabi());
  EXPECT_EQ(p->Vystup().CitajVsetko(20s).value_or("<vnuk žije>"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 15s);
  auto s = p->Pockaj();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Text(), "signal: killed");
}

}  // namespace
}  // namespace zaklad
