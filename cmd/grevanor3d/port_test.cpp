#include "cmd/grevanor3d/port.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>


#include "internal/nastavenia/nastavenia.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;

// Three ports that were free a moment ago stand in for 8471/8472/8473, so the test
// neither needs nor disturbs the real ones.
std::vector<int> VolnePorty(int n) {
  std::vector<http::Listener> drzane;
  std::vector<int> porty;
  for (int i = 0; i < n; ++i) {
    auto l = http::Listener::Listen("127.0.0.1", 0);
    porty.push_back(l->Port());
    // All listeners stay open until the function returns, so the system cannot hand out the same
    // port twice. Returning closes them and frees the ports for the test.
    drzane.push_back(std::move(*l));
  }
  return porty;
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs apart; SetUp still clears the folder
    // in case an earlier process had the same id.
    dir_ = fs::temp_directory_path() / ("gv-port-" + std::to_string(zaklad::CisloProcesu()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the path is set. The file does not exist until a test or pocuvaj writes it, which is
    // what makes a first run.
    cesta_ = (dir_ / "nastavenia.json").string();
    porty_ = VolnePorty(3);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An Error is true on failure, so ASSERT_FALSE means the write succeeded.
  void Uloz(const std::string& obsah) { ASSERT_FALSE(zaklad::ZapisSubor(cesta_, obsah)); }
  std::string Obsah() { return zaklad::CitajSubor(cesta_).value_or("<žiadny>"); }
  // The port is occupied only while the returned listener lives, so callers keep it in a variable
  // even when they never use it.
  http::Listener Obsad(int port) { return std::move(*http::Listener::Listen("127.0.0.1", port)); }
  zaklad::Vysledok<Pocuvanie> Pocuvaj(const std::string& cesta, int port = 0) {
    return pocuvaj("127.0.0.1", port, cesta, porty_);
  }

  fs::path dir_;
  std::string cesta_;
  std::vector<int> porty_;
};

TEST_F(PortTest, FirstRunSavesTheFirstDefault) {
  auto p = Pocuvaj(cesta_);
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->listener.Port(), porty_[0]);
  EXPECT_FALSE(p->nestaly);
  // The whole text is compared, so the indentation and the missing final newline are part of what
  // is expected.
  EXPECT_EQ(Obsah(), "{\n  \"port\": " + std::to_string(porty_[0]) + "\n}");
}

TEST_F(PortTest, SavedPortTakenGivesASubstituteAndKeepsTheFile) {
  Uloz("{\"port\": " + std::to_string(porty_[0]) + "}");
  auto obsadeny = Obsad(porty_[0]);
  auto p = Pocuvaj(cesta_);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->listener.Port(), porty_[1]);
  EXPECT_TRUE(p->nestaly);
  // The substitute must not replace the saved port, or one busy start would change the address for
  // good.
  EXPECT_EQ(nacitajPort(cesta_), porty_[0]);
}

TEST_F(PortTest, SavedSecondDefaultTakenSkipsItInTheLoop) {
  Uloz("{\"port\": " + std::to_string(porty_[1]) + "}");
  auto obsadeny = Obsad(porty_[1]);
  auto p = Pocuvaj(cesta_);
  ASSERT_TRUE(p);
  // The search starts from the first default, not from the one after the saved port.
  EXPECT_EQ(p->listener.Port(), porty_[0]);
  EXPECT_TRUE(p->nestaly);
}

TEST_F(PortTest, AllDefaultsTakenGivesASystemPortNotSaved) {
  auto a = Obsad(porty_[0]), b = Obsad(porty_[1]), c = Obsad(porty_[2]);
  auto p = Pocuvaj(cesta_);
  ASSERT_TRUE(p);
  EXPECT_NE(p->listener.Port(), porty_[0]);
  EXPECT_TRUE(p->nestaly);
  // A port picked by the system is never remembered, so even a first run leaves no file behind.
  EXPECT_FALSE(fs::exists(cesta_));
}

TEST_F(PortTest, InvalidSavedPortsCountAsNone) {
  // Three values are outside 1 to 65535, one has a fraction and one is a string. Each is treated
  // like a first run, so the first default is taken and saved over it.
  for (std::string zly : {"0", "70000", "8471.5", "\"8471\"", "-3"}) {
    Uloz("{\"port\": " + zly + ", \"telemetria\": \"ano\"}");
    auto p = Pocuvaj(cesta_);
    ASSERT_TRUE(p) << zly;
    EXPECT_EQ(p->listener.Port(), porty_[0]) << zly;
    EXPECT_FALSE(p->nestaly) << zly;
    // Replacing the bad port must leave the other key in place.
    EXPECT_EQ(Obsah(), "{\n  \"port\": " + std::to_string(porty_[0]) + ",\n  \"telemetria\": \"ano\"\n}") << zly;
  }
}

TEST_F(PortTest, ExplicitPortTakenFailsEvenWithFreeDefaults) {
  auto obsadeny = Obsad(porty_[2]);
  auto p = Pocuvaj(cesta_, porty_[2]);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(),
            "listen tcp 127.0.0.1:" + std::to_string(porty_[2]) + ": bind: address already in use");
  EXPECT_FALSE(fs::exists(cesta_));
}

TEST_F(PortTest, WithoutSettingsFileTheFirstFreeDefaultIsStable) {
  auto obsadeny = Obsad(porty_[0]);
  auto p = Pocuvaj("");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->listener.Port(), porty_[1]);
  // With no path there is nothing to save and nothing saved to differ from, so even the second
  // default counts as stable.
  EXPECT_FALSE(p->nestaly);
}

TEST_F(PortTest, UnwritableSettingsMarkThePortUnstable) {
  // A path whose folder is a file cannot be written.
  Uloz("x");
  auto q = pocuvaj("127.0.0.1", 0, cesta_ + "/nastavenia.json", porty_);
  ASSERT_TRUE(q);
  // Listening succeeds on a default port, but the save fails, and that alone sets the flag.
  EXPECT_TRUE(q->nestaly);
}

TEST(Nastavenia, ReadingToleratesEveryKindOfBadFile) {
  fs::path dir = fs::temp_directory_path() / ("gv-nast-" + std::to_string(zaklad::CisloProcesu()));
  fs::create_directories(dir);
  std::string cesta = (dir / "n.json").string();
  EXPECT_TRUE(nastavenia::CitajNastavenia("").empty());
  EXPECT_TRUE(nastavenia::CitajNastavenia(cesta).empty());
  // Empty text, JSON that is not an object, an unclosed object and trailing text after a valid one
  // all read as no settings.
  for (std::string zly : {"", "null", "[1]", "{", "\"x\"", "{\"a\":1} x"}) {
    ASSERT_FALSE(zaklad::ZapisSubor(cesta, zly));
    EXPECT_TRUE(nastavenia::CitajNastavenia(cesta).empty()) << zly;
    EXPECT_EQ(nacitajPort(cesta), 0) << zly;
  }
  ASSERT_FALSE(zaklad::ZapisSubor(cesta, "{\"port\": 8471, \"vydania_cas\": \"2026-11-02T10:00:00Z\", \"x\": [1, {\"b\": 2}]}"));
  auto m = nastavenia::CitajNastavenia(cesta);
  EXPECT_EQ(m.at("port").number(), 8471.0);
  EXPECT_EQ(nacitajPort(cesta), 8471);

  // A write keeps the other keys and replaces a broken file by one holding the new key.
  ASSERT_FALSE(nastavenia::ZapisNastavenie(cesta, "telemetria", zaklad::json::Value::FromString("nie")));
  // Keys come out sorted and nested values are indented too, whatever the layout of the input.
  EXPECT_EQ(*zaklad::CitajSubor(cesta),
            "{\n  \"port\": 8471,\n  \"telemetria\": \"nie\",\n  \"vydania_cas\": \"2026-11-02T10:00:00Z\",\n"
            "  \"x\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}");
  ASSERT_FALSE(zaklad::ZapisSubor(cesta, "[]"));
  ASSERT_FALSE(nastavenia::ZapisNastavenie(cesta, "port", zaklad::json::Value::FromInt(8472)));
  EXPECT_EQ(*zaklad::CitajSubor(cesta), "{\n  \"port\": 8472\n}");
  // No temporary file may remain beside the settings after a write.
  EXPECT_FALSE(fs::exists(cesta + ".tmp"));
  EXPECT_EQ(nastavenia::ZapisNastavenie("", "port", zaklad::json::Value::FromInt(1)).Text(), "bez cesty k nastaveniam");
  fs::remove_all(dir);
}

// Eight threads each write their own key 20 times into one file. A write that started from a stale
// copy would drop another thread's key or bring back its older value.
TEST(NastaveniaConcurrent, TwoKeysWrittenAtOnceBothSurvive) {
  fs::path dir = fs::temp_directory_path() / ("gv-nastc-" + std::to_string(zaklad::CisloProcesu()));
  fs::create_directories(dir);
  std::string cesta = (dir / "n.json").string();
  std::vector<std::thread> vlakna;
  for (int i = 0; i < 8; ++i) {
    vlakna.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        ASSERT_FALSE(nastavenia::ZapisNastavenie(cesta, "k" + std::to_string(i), zaklad::json::Value::FromInt(k)));
      }
    });
  }
  for (auto& v : vlakna) v.join();
  auto m = nastavenia::CitajNastavenia(cesta);
  EXPECT_EQ(m.size(), 8u);
  // Each key has a single writer counting from 0 to 19, so its last value must be 19.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.at("k" + std::to_string(i)).number(), 19.0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace grevanor3d
