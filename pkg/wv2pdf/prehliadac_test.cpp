// Which browser the printer takes, in a fake tree of the folders of programs and PATH:
// Edge before Chrome before Chromium, each in the folders its installers use, PATH last,
// and neither a folder standing where a program should be nor an unknown folder is taken.
// And the printer's start and end with a stand-in browser (testdata/nahradny_prehliadac.cpp)
// on the pipe at descriptors 3 and 4, on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace wv2pdf {
namespace {

namespace fs = std::filesystem;

// Sets a variable for the scope and then puts the old value back.
class Premenna {
 public:
  Premenna(std::string meno, const std::string& hodnota) : meno_(std::move(meno)) {
    const char* stara = std::getenv(meno_.c_str());
    stara_ = stara ? stara : "";
    EXPECT_FALSE(zaklad::NastavPremennu(meno_, hodnota));
  }
  ~Premenna() { EXPECT_FALSE(zaklad::NastavPremennu(meno_, stara_)); }

 private:
  std::string meno_, stara_;
};

const std::string kEdge = "Microsoft/Edge/Application/msedge.exe";
const std::string kChrome = "Google/Chrome/Application/chrome.exe";
const std::string kChromium = "Chromium/Application/chrome.exe";

TEST(Prehliadac, FoundInTheFoldersOfProgramsThenOnPath) {
  zaklad::test::Adresar tmp("wv2pdf-prehliadace");
  const fs::path strom = tmp.cesta;
  zaklad::AdresareProgramov kde{.programy = strom / "P", .programy32 = strom / "X", .pouzivatela = strom / "L"};
  // Where the system has folders of programs (Windows), they are the variables' when those
  // hold absolute paths; the table then runs through them.
  std::vector<std::unique_ptr<Premenna>> premenne;
  if (!zaklad::AdresareNaProgramy().programy.empty()) {
    {
      Premenna relativna("ProgramFiles", "P");
      EXPECT_TRUE(zaklad::AdresareNaProgramy().programy.is_absolute());
    }
    premenne.push_back(std::make_unique<Premenna>("ProgramFiles", zaklad::TextCesty(kde.programy)));
    premenne.push_back(std::make_unique<Premenna>("ProgramFiles(x86)", zaklad::TextCesty(kde.programy32)));
    premenne.push_back(std::make_unique<Premenna>("LOCALAPPDATA", zaklad::TextCesty(kde.pouzivatela)));
    const auto zo_systemu = zaklad::AdresareNaProgramy();
    EXPECT_EQ(zo_systemu.programy, kde.programy);
    EXPECT_EQ(zo_systemu.programy32, kde.programy32);
    EXPECT_EQ(zo_systemu.pouzivatela, kde.pouzivatela);
    kde = zo_systemu;
  }
  Premenna path("PATH", zaklad::TextCesty(strom / "bin"));

  struct {
    std::vector<std::string> subory;       // under the tree; a name ending in / is a folder
    std::optional<std::string> ocakavany;  // under the tree; none: no browser
    bool bez_priecinkov = false;           // the folders of programs are not known (run in X)
  } pripady[] = {
      {{"X/" + kEdge, "P/" + kEdge, "P/" + kChrome, "L/" + kChromium, "bin/chromium"}, "X/" + kEdge},
      {{"P/" + kEdge, "L/" + kEdge, "P/" + kChrome}, "P/" + kEdge},
      {{"L/" + kEdge, "P/" + kChrome}, "L/" + kEdge},
      {{"X/" + kChrome, "P/" + kChrome, "L/" + kChromium}, "P/" + kChrome},
      {{"X/" + kChrome, "L/" + kChrome}, "X/" + kChrome},
      {{"L/" + kChrome, "L/" + kChromium}, "L/" + kChrome},
      {{"L/" + kChromium, "bin/chromium"}, "L/" + kChromium},
      // A folder where the program should be is passed over.
      {{"X/" + kEdge + "/", "P/" + kChrome}, "P/" + kChrome},
      {{"bin/chromium"}, "bin/chromium"},
      {{"X/" + kEdge, "bin/chromium"}, "bin/chromium", true},
      {{"X/Microsoft/Edge/msedge.exe", "P/Chrome/Application/chrome.exe", "bin/"}, std::nullopt},
  };
  for (const auto& c : pripady) {
    std::error_code ec;
    fs::remove_all(strom, ec);
    for (const auto& s : c.subory) {
      const fs::path f = strom / zaklad::CestaZTextu(s);
      if (s.ends_with('/')) {
        fs::create_directories(f);
        continue;
      }
      fs::create_directories(f.parent_path());
      ASSERT_FALSE(zaklad::ZapisSubor(zaklad::TextCesty(f), "", 0755));
      // Windows finds programs on PATH by their extension.
      if (s.starts_with("bin/")) {
        ASSERT_FALSE(zaklad::ZapisSubor(zaklad::TextCesty(f) + ".exe", "", 0755));
      }
    }
    std::string popis;
    for (const auto& s : c.subory) popis += s + " ";
    // Unknown folders must not make the paths relative to the current folder.
    const fs::path povodny = fs::current_path();
    if (c.bez_priecinkov) fs::current_path(strom / "X");
    auto p = najdiPrehliadac(c.bez_priecinkov ? zaklad::AdresareProgramov{} : kde);
    fs::current_path(povodny);
    if (!c.ocakavany) {
      ASSERT_FALSE(p) << popis << *p;
      EXPECT_TRUE(zaklad::Is(p.error(), ErrBezRuntime)) << p.error().Text();
      continue;
    }
    ASSERT_TRUE(p) << popis << p.error().Text();
    // The same file as expected, however the system writes its separators (and with the
    // extension Windows finds programs on PATH by).
    const fs::path najdeny = zaklad::CestaZTextu(*p), ocakavany = strom / zaklad::CestaZTextu(*c.ocakavany);
    EXPECT_TRUE(fs::equivalent(najdeny, ocakavany, ec) || fs::equivalent(najdeny, ocakavany.string() + ".exe", ec))
        << popis << *p;
  }
}

// The browser's pipe as the printer uses it: the stand-in answers the start's commands,
// and Browser.close ends it by itself, well before the printer would kill it. Its version
// comes from its version record on Windows and from --version on Linux.
TEST(Prehliadac, StartAndEndOverThePipe) {
  zaklad::test::Adresar tmp("wv2pdf-nahradny");
  Premenna prehliadac("GREVANOR3D_CHROMIUM", GV_NAHRADNY_PREHLIADAC);
  auto verzia = VerziaRuntime();
  ASSERT_TRUE(verzia) << verzia.error().Text();
  EXPECT_EQ(*verzia, "Náhradník 120.0.6099.109");
  auto t = Tlaciar::Novy({.DataPath = tmp.cesta / "profil", .Start = std::chrono::seconds(30)});
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_GT((*t)->IdPrehliadaca(), 0);
  const auto zac = std::chrono::steady_clock::now();
  (*t)->Zavri();
  EXPECT_LT(std::chrono::steady_clock::now() - zac, std::chrono::seconds(4));
  EXPECT_EQ((*t)->IdPrehliadaca(), 0);
}

}  // namespace
}  // namespace wv2pdf
