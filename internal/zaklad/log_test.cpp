#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/zaklad/log.hpp"

#include "internal/zaklad/docasny_adresar_test.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace zaklad {
namespace {

namespace fs = std::filesystem;

using test::Adresar;
using test::Obsah;

// Sets TZ for the test's lifetime: the loggers write local time.
struct Pasmo {
  std::optional<std::string> povodne;
  explicit Pasmo(const char* tz) {
    if (const char* v = std::getenv("TZ")) povodne = v;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Pasmo() {
    if (povodne) {
      ::setenv("TZ", povodne->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

// Whether text has vzor's shape: where vzor has a digit, text has a digit no greater
// (so "59" admits 00 to 59); every other character is the same. Cheaper to build and to
// run than a regular expression over thousands of lines.
bool MaTvar(std::string_view text, std::string_view vzor) {
  if (text.size() != vzor.size()) return false;
  for (size_t i = 0; i < vzor.size(); ++i) {
    const bool cislica = vzor[i] >= '0' && vzor[i] <= '9';
    if (cislica ? !(text[i] >= '0' && text[i] <= vzor[i]) : text[i] != vzor[i]) return false;
  }
  return true;
}

// 2026-12-18 21:07:32.9 UTC.
std::chrono::system_clock::time_point Pevny() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1797628052)) + std::chrono::milliseconds(900);
}

TEST(Log, LineLayoutInLocalTime) {
  struct {
    const char* tz;
    const char* sprava;
    const char* want;
  } pripady[] = {
      {"UTC0", "ahoj", "2026/12/18 21:07:32 ahoj\n"},
      {"UTC0", "už s koncom\n", "2026/12/18 21:07:32 už s koncom\n"},
      {"UTC0", "", "2026/12/18 21:07:32 \n"},
      {"UTC0", "dva\nriadky", "2026/12/18 21:07:32 dva\nriadky\n"},
      {"CET-1", "x", "2026/12/18 22:07:32 x\n"},
      {"XYZ-3", "x", "2026/12/19 00:07:32 x\n"},
      {"XYZ+22", "x", "2026/12/17 23:07:32 x\n"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(std::string(p.tz) + " " + p.sprava);
    Pasmo pasmo(p.tz);
    Adresar d;
    LogDoSuboru(d.cesta / "a.log", Pevny)->Print(p.sprava);
    EXPECT_EQ(Obsah(d.cesta / "a.log"), p.want);
  }
}

TEST(Log, PrefixesPrintfAndAppending) {
  Pasmo pasmo("UTC0");
  Adresar d;
  const fs::path subor = d.cesta / "pluginy.log";
  { std::ofstream(subor) << "starý riadok\n"; }
  auto log = LogDoSuboru(subor, Pevny);
  auto plugin = LogSPredponou(log, "[cad] ");
  auto okno = LogSPredponou(log, "okno: ");
  plugin->Printf("spustený, pid %d, %q", 42, "Čerešne");
  okno->Print("zatvorené");
  log->Print("koniec");
  // A second logger on the same file appends after the first one's lines.
  LogDoSuboru(subor, Pevny)->Print("znova");
  EXPECT_EQ(Obsah(subor),
            "starý riadok\n"
            "2026/12/18 21:07:32 [cad] spustený, pid 42, \"Čerešne\"\n"
            "2026/12/18 21:07:32 okno: zatvorené\n"
            "2026/12/18 21:07:32 koniec\n"
            "2026/12/18 21:07:32 znova\n");
}

TEST(Log, UnopenableFileDiscards) {
  Adresar d;
  for (const fs::path& p : {d.cesta / "chyba" / "a.log", d.cesta}) {
    auto log = LogDoSuboru(p);
    log->Print("nikam");
    LogSPredponou(log, "[x] ")->Printf("%d", 1);
  }
  EXPECT_FALSE(fs::exists(d.cesta / "chyba"));
  LogZahadzujuci()->Print("nič");
  LogSPredponou(nullptr, "[x] ")->Print("nič");
}

TEST(Log, RealClockToStandardError) {
  Adresar d;
  const fs::path subor = d.cesta / "stderr";
  {
    skusky::PresmerovanyChybovyVystup presmerovany(subor.string());
    ASSERT_TRUE(presmerovany.Plati());
    LogSPredponou(LogNaStderr(), "okno: ")->Print("otvorené");
  }
  const std::string obsah = Obsah(subor);
  EXPECT_TRUE(MaTvar(obsah, "9999/19/39 29:59:69 okno: otvorené\n")) << obsah;
}

TEST(LogConcurrent, LinesStayWhole) {
  Adresar d;
  const fs::path subor = d.cesta / "a.log";
  auto log = LogDoSuboru(subor);
  constexpr int kVlakna = 8, kRiadkov = 200;
  // Longer than a pipe's atomic write, so a line could be split if writes were not whole.
  const std::string vypln(6000, 'x');
  std::vector<std::thread> vlakna;
  for (int v = 0; v < kVlakna; ++v) {
    vlakna.emplace_back([&, v] {
      auto moj = LogSPredponou(log, "[" + std::to_string(v) + "] ");
      for (int i = 0; i < kRiadkov; ++i) moj->Printf("%d %s", i, vypln);
    });
  }
  for (auto& t : vlakna) t.join();

  std::istringstream in(Obsah(subor));
  std::vector<int> dalsi(kVlakna, 0);
  std::string r;
  int spolu = 0;
  while (std::getline(in, r)) {
    ASSERT_GT(r.size(), 20u);
    ASSERT_TRUE(MaTvar(std::string_view(r).substr(0, 20), "9999/99/99 99:99:99 ")) << r.substr(0, 80);
    std::istringstream zvysok(r.substr(20));
    char lz = 0, pz = 0;
    int v = -1, i = -1;
    std::string x;
    zvysok >> lz >> v >> pz >> i >> x;
    ASSERT_TRUE(lz == '[' && pz == ']' && v >= 0 && v < kVlakna && x == vypln && zvysok.eof()) << r.substr(0, 80);
    // Each thread's lines appear in its own order.
    EXPECT_EQ(i, dalsi[v]++);
    ++spolu;
  }
  EXPECT_EQ(spolu, kVlakna * kRiadkov);
}

}  // namespace
}  // namespace zaklad
