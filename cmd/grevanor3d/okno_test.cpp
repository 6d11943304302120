/*
 * Checks the window helpers by their visible results: merged browser arguments, where a requested
 * window opens and how it is placed, the stacking order, the viewer handle, and the removal of the
 * old profile. Most tests walk a table of cases and name the current one with SCOPED_TRACE, so a
 * failure tells which row broke. The handle is tried both in fixed call orders and from several
 * threads at once. The profile tests work on real files in temporary folders and read the outcome
 * from the return value, the captured log lines and the marker file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "cmd/grevanor3d/okno.hpp"
#include "internal/zaklad/docasny_adresar_test.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;

// The order matters: the expected strings below are compared whole, so these three must stand as
// argumentyWebView2 appends them.
constexpr const char* kProgramove =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

TEST(ArgumentyWebView2, MergesTheUsersArgumentsWithTheProgramsOnce) {
  // Starts with a space so that it can be appended directly to kProgramove or to the user's
  // arguments.
  const std::string f = " --disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling";
  struct {
    const char* aktualna;
    std::string ocakavana;
  } pripady[] = {
      {"", std::string(kProgramove) + f},
      {"  \t\n ", std::string(kProgramove) + f},
      {"--a --a --disable-features=A,B",
       std::string("--a ") + kProgramove +
           " --disable-features=A,B,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling"},
      // A user argument equal to one of the program's stays in the user's place, once.
      {"--disable-renderer-backgrounding --x",
       "--disable-renderer-backgrounding --x --disable-background-timer-throttling "
       "--disable-backgrounding-occluded-windows" + f},
      // An empty feature list adds nothing; several lists become the one last argument,
      // the user's features first and each once.
      {"--disable-features= --y", std::string("--y ") + kProgramove + f},
      {"--disable-features=B,,A --z --disable-features=A,IntensiveWakeUpThrottling,C",
       std::string("--z ") + kProgramove +
           " --disable-features=B,A,IntensiveWakeUpThrottling,C,CalculateNativeWinOcclusion"},
      // Only the exact argument counts as the same one.
      {"--disable-renderer-backgrounding=1", std::string("--disable-renderer-backgrounding=1 ") + kProgramove + f},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.aktualna);
    // Exact comparison covers the order, the single spaces and the dropping of repeats: "--a --a"
    // must leave one "--a".
    EXPECT_EQ(argumentyWebView2(p.aktualna), p.ocakavana);
    // Applying it again to its own result changes nothing.
    EXPECT_EQ(argumentyWebView2(p.ocakavana), p.ocakavana);
  }
}

// The origin is compared by scheme and host, with the port counted in and letter case ignored. A
// foreign http or https address goes to the browser, while a foreign blob is refused, as are other
// schemes and addresses that do not parse.
TEST(RozhodniNoveOkno, OwnOriginOpensHereOtherWebInTheBrowserTheRestNowhere) {
  const char* viewer = "http://127.0.0.1:8471/app/index.html";
  struct {
    const char* ziadane;
    const char* stranka;
    NoveOkno ocakavane;
  } pripady[] = {
      {"", viewer, NoveOkno::Vlastne},
      {"about:blank", viewer, NoveOkno::Vlastne},
      {"about:blank#x", viewer, NoveOkno::Vlastne},
      {"http://127.0.0.1:8471/tlac.html?x=1", viewer, NoveOkno::Vlastne},
      {"HTTP://127.0.0.1:8471/a", viewer, NoveOkno::Vlastne},
      {"http://LOCALHOST:8471/a", "http://localhost:8471/", NoveOkno::Vlastne},
      {"blob:http://127.0.0.1:8471/5e1c-11", viewer, NoveOkno::Vlastne},
      {"BLOB:http://127.0.0.1:8471/5e1c-11", viewer, NoveOkno::Vlastne},
      {"blob:https://zly.example/5e1c", viewer, NoveOkno::Odmietni},
      {"blob:http://[::1", viewer, NoveOkno::Odmietni},
      // Another port is another origin.
      {"http://127.0.0.1:8472/a", viewer, NoveOkno::Prehliadac},
      {"https://www.grevanor.example/podpora", viewer, NoveOkno::Prehliadac},
      {"HTTPS://www.grevanor.example/", viewer, NoveOkno::Prehliadac},
      {"mailto:podpora@grevanor.example", viewer, NoveOkno::Odmietni},
      {"file:///etc/passwd", viewer, NoveOkno::Odmietni},
      {"javascript:alert(1)", viewer, NoveOkno::Odmietni},
      {"http://[::1", viewer, NoveOkno::Odmietni},
      // A page whose own address does not parse has no origin to share.
      {"http://127.0.0.1:8471/a", "http://[::1", NoveOkno::Prehliadac},
      {"relativny/odkaz", viewer, NoveOkno::Odmietni},
      {"blob:http://127.0.0.1:8471/x", "", NoveOkno::Odmietni},
  };
  for (const auto& p : pripady) {
    // Both addresses go into the trace, since the same requested address can be decided
    // differently for another page.
    SCOPED_TRACE(std::string(p.ziadane) + " from " + p.stranka);
    EXPECT_EQ(rozhodniNoveOkno(p.ziadane, p.stranka), p.ocakavane);
  }
}

// The size is settled first and the position after it, because the test for a window left of the
// screen uses the final width.
TEST(UmiestnenieNovehoOkna, DefaultSizeAndAPositionKeptOnTheWorkArea) {
  // Work area of a 1920 × 1080 screen under a 40-pixel panel at the top.
  auto g = [](int ma_polohu, int ma_velkost, int x, int y, int sirka, int vyska) {
    // The last four numbers are the work area: x from 0 to 1920, y from 40 to 1080. So y = 5000
    // lies past the lower edge and becomes 40. On the left, -700 + 640 = -60 is wholly off the
    // screen and x becomes 0, while -300 + 640 = 340 leaves a visible strip and x stays.
    return gv_vlastnosti_okna{ma_polohu, ma_velkost, x, y, sirka, vyska, 0, 40, 1920, 1040};
  };
  struct {
    const char* popis;
    gv_vlastnosti_okna vstup;
    int ma_polohu, x, y, sirka, vyska;
  } pripady[] = {
      {"no features", g(0, 0, 0, 0, 0, 0), 0, 0, 0, 1000, 700},
      {"size only", g(0, 1, 0, 0, 640, 480), 0, 0, 0, 640, 480},
      {"a zero width", g(0, 1, 0, 0, 0, 480), 0, 0, 0, 1000, 700},
      {"a negative height", g(0, 1, 0, 0, 640, -3), 0, 0, 0, 1000, 700},
      {"inside", g(1, 1, 100, 200, 640, 480), 1, 100, 200, 640, 480},
      {"above the work area", g(1, 1, 100, 10, 640, 480), 1, 100, 40, 640, 480},
      {"far above", g(1, 1, 100, -5000, 640, 480), 1, 100, 40, 640, 480},
      {"below the screen", g(1, 1, 100, 5000, 640, 480), 1, 100, 40, 640, 480},
      {"left of the screen", g(1, 1, -700, 100, 640, 480), 1, 0, 100, 640, 480},
      {"partly left is reachable", g(1, 1, -300, 100, 640, 480), 1, -300, 100, 640, 480},
      {"right of the screen", g(1, 1, 1920, 100, 640, 480), 1, 0, 100, 640, 480},
      {"larger than the work area", g(0, 1, 0, 0, 100000, 5000), 0, 0, 0, 1920, 1040},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    const gv_vlastnosti_okna r = umiestnenieNovehoOkna(p.vstup);
    EXPECT_EQ(r.ma_polohu, p.ma_polohu);
    // Without a requested position x and y carry no meaning, so they are compared only when the
    // flag is set.
    if (p.ma_polohu) {
      EXPECT_EQ(r.x, p.x);
      EXPECT_EQ(r.y, p.y);
    }
    EXPECT_EQ(r.sirka, p.sirka);
    EXPECT_EQ(r.vyska, p.vyska);
  }
  // Without a known work area the position is the page's.
  const gv_vlastnosti_okna bez = umiestnenieNovehoOkna({1, 1, 5, -50, 300, 200, 0, 0, 0, 0});
  // A work area of zero size makes the function return before any limit is applied, so even a
  // negative y comes back unchanged.
  EXPECT_EQ(bez.y, -50);
}

TEST(ZaAktivnym, OthersLineUpBehindTheActiveInListOrder) {
  // 1 is the viewer, 2..4 the new windows in creation order; 3 is minimised.
  const std::vector<int> okna = {1, 2, 3, 4};
  // Only 3 is reported as not alive. The 0 in the last case passes this check, so zaAktivnym
  // itself has to leave it out.
  auto zive = [](int w) { return w != 3; };
  struct {
    const char* popis;
    int aktivne;
    std::vector<int> okna, ocakavane;
  } pripady[] = {
      // Placed in this order, each directly behind 4: 4, 1, 2 from the top.
      {"a new window", 4, okna, {2, 1}},
      {"the viewer", 1, okna, {4, 2}},
      {"another program's window", 9, okna, {}},
      {"no window", 0, okna, {}},
      {"a window gone from the list is skipped", 2, {1, 0, 2, 4}, {4, 1}},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    // The result is the order of placing, not the order on the screen. With 1 active, {4, 2} puts
    // 4 behind 1 and then 2 between them, which gives 1, 2, 4 from the top.
    EXPECT_EQ(gui::zaAktivnym(p.aktivne, p.okna, zive), p.ocakavane);
  }
}

// The handle as the welcome flow, the server watcher and the window use it, in the orders
// they may come in.
TEST(OknoViewera, TitlesAndACloseReachTheWindowWhenEverItIsAttached) {
  struct Zaznam {
    std::vector<std::string> tituly;
    int zatvorenia = 0;
  };
  // The callbacks hold z by reference, so each Zaznam has to live for as long as the handle may
  // call it.
  auto pripoj = [](OknoViewera& o, Zaznam& z) {
    o.pripoj([&z](const std::string& t) { z.tituly.push_back(t); }, [&z] { ++z.zatvorenia; });
  };
  {
    OknoViewera o;
    Zaznam z;
    // Only one title waits at a time: the second replaces the first, and the window gets just the
    // latest when it is attached.
    o.nastavTitulok("prvý");
    o.nastavTitulok("druhý");
    pripoj(o, z);
    o.nastavTitulok("tretí");
    EXPECT_EQ(z.tituly, (std::vector<std::string>{"druhý", "tretí"}));
    EXPECT_EQ(z.zatvorenia, 0);
    o.zatvor();
    EXPECT_EQ(z.zatvorenia, 1);
    // After detaching, a close is only remembered; there is no callback left to run, so the count
    // stays at 1.
    o.odpoj();
    o.zatvor();
    EXPECT_EQ(z.zatvorenia, 1);
  }
  {
    // A close asked for before the window exists closes it as soon as it is attached,
    // after the waiting title; detaching keeps the request for a later window.
    OknoViewera o;
    Zaznam z, z2;
    o.zatvor();
    o.nastavTitulok("čaká");
    pripoj(o, z);
    EXPECT_EQ(z.tituly, (std::vector<std::string>{"čaká"}));
    EXPECT_EQ(z.zatvorenia, 1);
    o.odpoj();
    // With the window detached, the title waits again and goes to the next one attached, not to z.
    o.nastavTitulok("po odpojení");
    pripoj(o, z2);
    EXPECT_EQ(z2.tituly, (std::vector<std::string>{"po odpojení"}));
    // The close request from the start of this block is still set, so the second window is closed
    // on attaching without another zatvor.
    EXPECT_EQ(z2.zatvorenia, 1);
    EXPECT_EQ(z.tituly.size(), 1u);
  }
}

// The welcome flow and the server watcher call in while the window attaches and detaches.
TEST(OknoVieweraConcurrent, TitlesAndClosesFromOtherThreadsWhileTheWindowComesAndGoes) {
  // Titles, one close and repeated attaching compete for the same handle. The final count is the
  // firm check; a data race would show best under a thread sanitizer.
  OknoViewera o;
  int tituly = 0, zatvorenia = 0;  // only ever touched under the handle's lock
  std::atomic<bool> koniec{false};
  std::vector<std::thread> vlakna;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads are already running.
    vlakna.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        o.nastavTitulok("titulok " + std::to_string(t) + "/" + std::to_string(i));
        // One thread asks for the close, once and midway, so attachments can happen both before
        // and after it.
        if (t == 0 && i == 1000) o.zatvor();
      }
    });
  }
  std::thread okno([&] {
    while (!koniec) {
      // Each round installs fresh callbacks and removes them at once, so titles arrive sometimes
      // directly and sometimes by way of the waiting slot.
      o.pripoj([&](const std::string&) { ++tituly; }, [&] { ++zatvorenia; });
      o.odpoj();
    }
  });
  // The senders are joined first, so that the window keeps coming and going until the last title
  // is sent. Its own thread must end before the final pripoj, or its odpoj could interfere.
  for (auto& v : vlakna) v.join();
  koniec = true;
  okno.join();
  // However it interleaved, the close is never lost: the next window closes at once.
  int neskor = 0;
  o.pripoj([](const std::string&) {}, [&] { ++neskor; });
  // Exactly one: the request outlives every odpoj, and pripoj runs the close callback a single
  // time.
  EXPECT_EQ(neskor, 1);
}

// Keeps the lines in memory so that their exact text can be compared. The failure test expects
// lines logged through Printf to arrive here as well.
struct ZachytenyLog : zaklad::Logger {
  std::vector<std::string> riadky;
  void Print(std::string_view s) override { riadky.emplace_back(s); }
};

// Creates the missing parent folders too, so a case can describe a whole tree by its files alone.
void subor(const fs::path& p, const std::string& obsah) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << obsah;
}

TEST(UpratStaryProfil, DeletesOnlyARealProfileOnceAndRetriesWhatFailed) {
  // The three flags are separate because a folder can be left alone and still be settled: a plain
  // file stays, yet its marker is written and it is not looked at again.
  struct {
    const char* popis;
    std::function<void(const fs::path& stary)> priprav;
    bool zmazany;
    bool ostal;     // the old path still exists afterwards
    bool znacka;    // the marker is written (never looked at again)
    const char* riadok;  // the log line, with <stary> for the old path
  } pripady[] = {
      {"no old profile", [](const fs::path&) {}, false, false, true,
       "starý profil WebView2 <stary> neexistuje — nič na zmazanie"},
      {"a profile", [](const fs::path& s) {
         // The two files make 1048576 + 524288 = 1572864 bytes, which divided by 1048576 gives the
         // 1.5 MB of the log line.
         subor(s / "EBWebView" / "Default" / "Cache" / "data_0", std::string(1048576, 'x'));
         subor(s / "EBWebView" / "Local State", std::string(524288, 'y'));
       },
       true, false, true, "starý profil WebView2 <stary> zmazaný (1.5 MB)"},
      {"a folder without EBWebView", [](const fs::path& s) { subor(s / "ine.txt", "x"); }, false, true, true,
       "priečinok <stary> nevyzerá ako profil WebView2 (chýba EBWebView) — nechávam ho"},
      {"a file", [](const fs::path& s) { subor(s, "x"); }, false, true, true,
       "starý profil WebView2 <stary> nie je obyčajný priečinok — nechávam ho"},
      {"a link to a profile", [](const fs::path& s) {
         // The target has a real EBWebView inside, so only the check for a link at the old path
         // itself keeps it from being deleted.
         subor(s.parent_path() / "inde" / "EBWebView" / "x", "x");
         fs::create_directory_symlink(s.parent_path() / "inde", s);
       },
       false, true, true, "starý profil WebView2 <stary> nie je obyčajný priečinok — nechávam ho"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    // A new temporary folder for each case, because a marker left by one would stop the next
    // before it began.
    zaklad::test::Adresar t;
    const fs::path appdata = t.cesta / "appdata", nastavenia = t.cesta / "nastavenia";
    fs::create_directories(appdata);
    fs::create_directories(nastavenia);
    const fs::path stary = appdata / "Grevanor3D.exe";
    p.priprav(stary);
    ZachytenyLog log;
    EXPECT_EQ(upratStaryProfilWebView2(appdata, nastavenia, log), p.zmazany);
    std::error_code ec;
    // Looks at the entry itself, so in the link case it is the link that must still be there.
    EXPECT_EQ(fs::exists(fs::symlink_status(stary, ec)), p.ostal);
    std::string riadok = p.riadok;
    // 7 is the length of "<stary>"; the real path differs in each run and can be filled in only
    // here.
    riadok.replace(riadok.find("<stary>"), 7, stary.string());
    EXPECT_EQ(log.riadky, std::vector<std::string>{riadok});
    const fs::path znacka = nastavenia / kZnackaStarehoProfilu;
    // ASSERT, because the checks below read the marker's contents by index and make no sense
    // without the file.
    ASSERT_EQ(fs::exists(znacka), p.znacka);
    // "<RFC 3339 local time> <line>\n"
    const std::string obsah = zaklad::test::Obsah(znacka);
    EXPECT_TRUE(obsah.ends_with(" " + riadok + "\n")) << obsah;
    // In YYYY-MM-DDT the first dash is at index 4 and the T at index 10; the time itself changes
    // with each run and is not compared.
    EXPECT_EQ(obsah[4], '-');
    EXPECT_EQ(obsah[10], 'T');
    // These four bits are the mode 0644 that the marker is written with.
    EXPECT_EQ(fs::status(znacka).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // With the marker there, nothing is looked at again, not even a profile put back.
    fs::remove_all(stary, ec);
    // This would qualify for deletion, so its survival below shows that the marker alone stopped
    // the call.
    subor(stary / "EBWebView" / "x", "x");
    ZachytenyLog znova;
    EXPECT_FALSE(upratStaryProfilWebView2(appdata, nastavenia, znova));
    EXPECT_TRUE(znova.riadky.empty());
    EXPECT_TRUE(fs::exists(stary / "EBWebView" / "x"));
  }
}

TEST(UpratStaryProfil, WithoutEitherFolderDoesNothing) {
  zaklad::test::Adresar t;
  const fs::path stary = t.cesta / "Grevanor3D.exe";
  // A deletable profile stands ready, so doing nothing is a result of the empty path and not of a
  // missing folder.
  subor(stary / "EBWebView" / "x", "x");
  ZachytenyLog log;
  EXPECT_FALSE(upratStaryProfilWebView2(t.cesta, {}, log));
  EXPECT_FALSE(upratStaryProfilWebView2({}, t.cesta, log));
  EXPECT_TRUE(log.riadky.empty());
  EXPECT_TRUE(fs::exists(stary / "EBWebView" / "x"));
  EXPECT_FALSE(fs::exists(t.cesta / kZnackaStarehoProfilu));
}

TEST(UpratStaryProfil, AFailedDeletionIsLoggedAndTriedAgainNextTime) {
  zaklad::test::Adresar t;
  const fs::path appdata = t.cesta / "appdata", nastavenia = t.cesta / "nastavenia";
  const fs::path stary = appdata / "Grevanor3D.exe";
  subor(stary / "EBWebView" / "zamknute" / "x", "x");
  fs::create_directories(nastavenia);
  // Deleting an entry needs write permission on the folder that holds it, so x cannot be removed
  // and remove_all fails.
  fs::permissions(stary / "EBWebView" / "zamknute", fs::perms::owner_read | fs::perms::owner_exec);
  // Tries whether the permission binds this user at all: if the file can be created, the deletion
  // would succeed and the test would prove nothing. Write access is given back before skipping so
  // that the temporary folder can be cleaned up.
  if (std::ofstream(stary / "EBWebView" / "zamknute" / "skuska")) {
    fs::permissions(stary / "EBWebView" / "zamknute", fs::perms::owner_all);
    GTEST_SKIP() << "this user (root) writes into folders without write permission";
  }
  ZachytenyLog log;
  EXPECT_FALSE(upratStaryProfilWebView2(appdata, nastavenia, log));
  // Restored before the ASSERT below, which may leave the test early, and needed for the second
  // attempt to succeed.
  fs::permissions(stary / "EBWebView" / "zamknute", fs::perms::owner_all);
  ASSERT_EQ(log.riadky.size(), 1u);
  // The middle of the line holds the system's error text, which varies, so only its start and end
  // are compared.
  EXPECT_TRUE(log.riadky[0].starts_with("starý profil WebView2 " + stary.string() + " sa nedal zmazať: "));
  EXPECT_TRUE(log.riadky[0].ends_with(" — skúsim pri ďalšom štarte"));
  EXPECT_FALSE(fs::exists(nastavenia / kZnackaStarehoProfilu));
  ZachytenyLog znova;
  // With no marker written, the same call starts over and now deletes the folder.
  EXPECT_TRUE(upratStaryProfilWebView2(appdata, nastavenia, znova));
  EXPECT_FALSE(fs::exists(stary));
}

TEST(VelkostPriecinka, AddsRegularFilesWithoutFollowingLinks) {
  zaklad::test::Adresar t;
  subor(t.cesta / "a" / "b" / "c", std::string(1000, 'c'));
  subor(t.cesta / "d", std::string(24, 'd'));
  // A sparse file counts with its size, as it would be freed.
  { std::ofstream(t.cesta / "ridky"); }
  fs::resize_file(t.cesta / "ridky", 1 << 30);
  // A second folder outside the measured one: following either link would add the 5000 bytes of
  // "velky" to the sum.
  zaklad::test::Adresar inde;
  subor(inde.cesta / "velky", std::string(5000, 'v'));
  fs::create_directory_symlink(inde.cesta, t.cesta / "odkaz");
  fs::create_symlink(inde.cesta / "velky", t.cesta / "odkaz_na_subor");
  // 1000 + 24 = 1024 bytes from the two plain files, and 2^30 from the sparse one.
  EXPECT_EQ(velkostPriecinka(t.cesta), 1024u + (1u << 30));
  // A folder that does not exist counts as empty and throws nothing.
  EXPECT_EQ(velkostPriecinka(t.cesta / "nie je"), 0u);
}

}  // namespace
}  // namespace grevanor3d
