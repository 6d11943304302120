/*
 * Checks the platform layer on Linux against real files, processes and sockets: which folders and
 * programs are chosen from the environment, how a URL is handed to an opener, and how addresses
 * and names are found. The folder and program rules are tables of cases, run in a loop with the
 * environment set up anew for each case. Environment variables, the working directory, descriptor
 * numbers and the set of child processes belong to the whole process, so these tests must run one
 * after another within it.
 */
#include "internal/zaklad/platforma.hpp"

#include "internal/zaklad/docasny_adresar_test.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "internal/zaklad/ip.hpp"

namespace zaklad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Adresar;
using test::Obsah;

// The text is written by its length, so a NUL byte inside it reaches the file. Permissions are set
// after the write, which makes them exact whatever the umask is.
void Zapis(const fs::path& p, const std::string& text,
           fs::perms prava = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  // The unnamed stream is closed at the end of this statement. That matters for scripts, since
  // Linux refuses to execute a file that is still open for writing.
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, prava);
}

constexpr fs::perms kSpustitelny = fs::perms::owner_all;

// Changes environment variables for one test and puts them back afterwards.
class Prostredie {
 public:
  // An empty optional means the variable did not exist before, so it is removed again rather than
  // set to an empty text.
  ~Prostredie() {
    for (const auto& [k, v] : povodne_) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
  void Nastav(const std::string& k, const std::optional<std::string>& v) {
    // The value is saved at the first change only. StartErrors sets PATH twice on one object, and
    // saving again would restore the first test value instead of the real one.
    if (!povodne_.contains(k)) {
      const char* p = std::getenv(k.c_str());
      // The text is copied at once, because the setenv below may invalidate the pointer getenv
      // returned.
      povodne_[k] = p ? std::optional<std::string>(p) : std::nullopt;
    }
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> povodne_;
};

TEST(Platforma, Folders) {
  Adresar t;
  const std::string T = t.cesta.string();
  for (const char* d : {"/lad", "/xdgdata", "/home/.local/share", "/home2", "/home3/Downloads", "/cache"}) {
    fs::create_directories(T + d);
  }
  // The commented line and the desktop line must both be passed over, leaving $HOME/Stiahnuté as
  // the answer.
  Zapis(T + "/home/.config/user-dirs.dirs",
        "# XDG_DOWNLOAD_DIR=\"$HOME/zakomentovane\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Stiahnuté\"\n");
  // The second line must win although it has spaces around the equals sign. Its escaped quotes
  // become plain ones and the final slash is dropped, giving /srv/na "stiahnutie".
  Zapis(T + "/konfig/user-dirs.dirs",
        "XDG_DOWNLOAD_DIR=\"$HOME/prvy\"\n"
        "  XDG_DOWNLOAD_DIR = \"/srv/na \\\"stiahnutie\\\"/\"\n");
  // Four values that must all be refused: a relative path, a variable that merely begins with
  // HOME, a missing closing quote and a NUL byte. The last line needs its length given (16 for the
  // key, 2 for =", 8 for the value with its NUL, 2 for the quote and newline, so 28), or it would
  // end at the NUL.
  Zapis(T + "/zle/user-dirs.dirs",
        "XDG_DOWNLOAD_DIR=\"relativny\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOMEX/a\"\n"
        "XDG_DOWNLOAD_DIR=\"/neuzavrety\n" +
            std::string("XDG_DOWNLOAD_DIR=\"/s\0nulou\"\n", 28));

  using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;
  // Removes the variable, unlike "", which leaves it set but empty; the cases test both.
  const auto nic = std::nullopt;
  // Variables a case does not list keep the value the test program was started with, so a case
  // must list those its result depends on.
  struct Pripad {
    const char* popis;
    fs::path (*funkcia)();
    Env env;
    std::string want;
  } pripady[] = {
      {"local: LOCALAPPDATA first", AdresarLokalnychDat,
       {{"LOCALAPPDATA", T + "/lad"}, {"XDG_DATA_HOME", T + "/xdgdata"}, {"HOME", T + "/home"}}, T + "/lad"},
      {"local: empty LOCALAPPDATA counts as unset", AdresarLokalnychDat,
       {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", T + "/xdgdata"}, {"HOME", T + "/home"}}, T + "/xdgdata"},
      {"local: HOME", AdresarLokalnychDat, {{"LOCALAPPDATA", nic}, {"XDG_DATA_HOME", nic}, {"HOME", T + "/home"}},
       T + "/home/.local/share"},
      // A folder that does not exist yet is still the one chosen: it is created on first use.
      {"local: chosen folder missing", AdresarLokalnychDat,
       {{"LOCALAPPDATA", T + "/chyba"}, {"XDG_DATA_HOME", T + "/xdgdata"}, {"HOME", T + "/home"}}, T + "/chyba"},
      {"local: HOME without .local/share", AdresarLokalnychDat,
       {{"LOCALAPPDATA", nic}, {"XDG_DATA_HOME", nic}, {"HOME", T + "/home2"}}, T + "/home2/.local/share"},
      {"local: XDG_DATA_HOME missing", AdresarLokalnychDat,
       {{"LOCALAPPDATA", nic}, {"XDG_DATA_HOME", T + "/nove/data"}, {"HOME", T + "/home"}}, T + "/nove/data"},
      {"local: relative XDG_DATA_HOME is ignored", AdresarLokalnychDat,
       {{"LOCALAPPDATA", nic}, {"XDG_DATA_HOME", "relativny"}, {"HOME", T + "/home"}}, T + "/home/.local/share"},
      {"local: nothing set", AdresarLokalnychDat, {{"LOCALAPPDATA", nic}, {"XDG_DATA_HOME", nic}, {"HOME", nic}}, ""},
      {"appdata", AdresarAplikacnychDat, {{"APPDATA", T + "/x"}, {"HOME", T + "/home"}}, T + "/x"},
      {"appdata unset", AdresarAplikacnychDat, {{"APPDATA", nic}, {"HOME", T + "/home"}}, ""},
      {"cache: XDG", AdresarCache, {{"XDG_CACHE_HOME", T + "/cache"}, {"HOME", T + "/home"}}, T + "/cache"},
      {"cache: HOME", AdresarCache, {{"XDG_CACHE_HOME", nic}, {"HOME", T + "/home"}}, T + "/home/.cache"},
      {"cache: unknown", AdresarCache, {{"XDG_CACHE_HOME", nic}, {"HOME", nic}}, ""},
      {"temp", DocasnyAdresar, {{"TMPDIR", T + "/tmp"}}, T + "/tmp"},
      {"temp: empty", DocasnyAdresar, {{"TMPDIR", ""}}, "/tmp"},
      {"temp: unset", DocasnyAdresar, {{"TMPDIR", nic}}, "/tmp"},
      {"downloads: user dirs", AdresarStiahnutych, {{"XDG_CONFIG_HOME", nic}, {"HOME", T + "/home"}},
       T + "/home/Stiahnuté"},
      {"downloads: XDG_CONFIG_HOME, last line wins, escapes", AdresarStiahnutych,
       {{"XDG_CONFIG_HOME", T + "/konfig"}, {"HOME", T + "/home"}}, "/srv/na \"stiahnutie\""},
      {"downloads: unusable lines, then HOME/Downloads", AdresarStiahnutych,
       {{"XDG_CONFIG_HOME", T + "/zle"}, {"HOME", T + "/home3"}}, T + "/home3/Downloads"},
      {"downloads: no Downloads folder", AdresarStiahnutych,
       {{"XDG_CONFIG_HOME", nic}, {"HOME", T + "/home2"}, {"TMPDIR", T + "/tmp"}}, T + "/tmp"},
      {"downloads: no HOME", AdresarStiahnutych, {{"XDG_CONFIG_HOME", nic}, {"HOME", nic}, {"TMPDIR", nic}}, "/tmp"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    // Declared inside the loop so that the environment is restored before the next case starts.
    Prostredie env;
    for (const auto& [k, v] : p.env) env.Nastav(k, v);
    EXPECT_EQ(p.funkcia().string(), p.want);
  }
}

TEST(Platforma, ExecutablePath) {
  auto p = CestaProgramu();
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_TRUE(p->is_absolute());
  // Holds only while the test binary is built under this name.
  EXPECT_EQ(p->filename(), "zaklad_test");
  EXPECT_TRUE(fs::equivalent(*p, "/proc/self/exe"));
}

TEST(Platforma, FindProgram) {
  Adresar t;
  const std::string T = t.cesta.string();
  Zapis(T + "/a/nastroj", "#!/bin/sh\n");  // not executable
  Zapis(T + "/b/nastroj", "#!/bin/sh\n", kSpustitelny);
  fs::create_directories(T + "/c/nastroj");

  // An empty chyba means the look-up must succeed with want. In the first case the search passes a
  // file without execute permission in /a and a folder in /c before it takes /b/nastroj.
  struct {
    std::string path, meno, want, chyba;
  } pripady[] = {
      {T + "/a:" + T + "/c:" + T + "/b", "nastroj", T + "/b/nastroj", ""},
      {T + "/a", "nastroj", "", "exec: \"nastroj\": executable file not found in $PATH"},
      {"", "nastroj", "", "exec: \"nastroj\": executable file not found in $PATH"},
      {T + "/b", T + "/b/nastroj", T + "/b/nastroj", ""},
      {T + "/b", T + "/a/nastroj", "", "exec: \"" + T + "/a/nastroj\": permission denied"},
      {T + "/b", T + "/c/nastroj", "", "exec: \"" + T + "/c/nastroj\": is a directory"},
      {T + "/b", T + "/d/nastroj", "",
       "exec: \"" + T + "/d/nastroj\": stat " + T + "/d/nastroj: no such file or directory"},
      {"b", "nastroj", "", "exec: \"nastroj\": cannot run executable found relative to current directory"},
  };
  const fs::path povodny = fs::current_path();
  // Makes the relative PATH entry "b" lead to a real executable, so the last case shows a refusal
  // and not just a failed search.
  fs::current_path(T);
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.path + " " + p.meno);
    Prostredie env;
    env.Nastav("PATH", p.path);
    auto r = NajdiProgram(p.meno);
    if (p.chyba.empty()) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->string(), p.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), p.chyba);
    }
  }
  fs::current_path(povodny);
}

// Waits for a file another process writes, by renaming it into place when complete.
std::optional<std::string> PockajNaSubor(const fs::path& p) {
  // 1000 tries 10 ms apart give the other process at least 10 s.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(p)) return Obsah(p);
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(Platforma, OpensUrlDetached) {
  Adresar t;
  const fs::path out = t.cesta / "out";
  // Records its argument, what its standard input is, and whether descriptor 7 (a
  // listening socket of ours without close-on-exec) reached it.
  Zapis(t.cesta / "bin" / "xdg-open",
        "#!/bin/sh\n"
        "{ printf '%s\\n' \"$1\"; readlink /proc/$$/fd/0;\n"
        "  if [ -e /proc/$$/fd/7 ]; then echo fd7; else echo bez-fd7; fi; } > '" + out.string() + ".tmp'\n"
        "mv '" + out.string() + ".tmp' '" + out.string() + "'\n",
        kSpustitelny);
  Prostredie env;
  // The fake xdg-open comes first and so hides an installed one; the system folders stay because
  // the script needs readlink and mv.
  env.Nastav("PATH", (t.cesta / "bin").string() + ":/usr/bin:/bin");

  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  // A descriptor made by dup2 does not have close-on-exec set, so a plain fork and exec would pass
  // it on and the script would report fd7.
  ASSERT_EQ(::dup2(sock, 7), 7);

  // The space, ampersand and quotes would be split or interpreted if the address went through a
  // shell command line; it must arrive as one unchanged argument.
  const std::string url = "http://127.0.0.1:8471/?zákazka=a b&x='1'";
  Error e = OtvorVPrehliadaci(url);
  ::close(7);
  ::close(sock);
  ASSERT_FALSE(e) << e.Text();

  auto obsah = PockajNaSubor(out);
  ASSERT_TRUE(obsah);
  EXPECT_EQ(*obsah, url + "\n/dev/null\nbez-fd7\n");
  // The only child we had is already reaped; the program itself is not ours.
  int st = 0;
  // With WNOHANG, 0 would mean a child still running and a positive number one that ended without
  // being awaited.
  EXPECT_EQ(::waitpid(-1, &st, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Platforma, StartErrors) {
  Adresar t;
  // Executable, but with neither a #! line nor a binary header, so the look-up succeeds and the
  // exec itself fails. That error must get back to the caller, with no fallback to running the
  // file through sh as execvp does.
  Zapis(t.cesta / "bin" / "xdg-open", "toto nie je program\n", kSpustitelny);
  Prostredie env;
  env.Nastav("PATH", (t.cesta / "prazdny").string());
  EXPECT_EQ(OtvorVPrehliadaci("http://a/").Text(), "exec: \"xdg-open\": executable file not found in $PATH");

  env.Nastav("PATH", (t.cesta / "bin").string());
  EXPECT_EQ(OtvorVPrehliadaci("http://a/").Text(),
            "fork/exec " + (t.cesta / "bin" / "xdg-open").string() + ": exec format error");
  EXPECT_EQ(SpustiOdpojene({}).Text(), "exec: no command");
  // A C argument ends at its first NUL, so the program would receive just "a"; the start must be
  // refused instead.
  EXPECT_EQ(SpustiOdpojene({"/bin/true", std::string("a\0b", 3)}).Text(), "fork/exec /bin/true: invalid argument");
  int st = 0;
  EXPECT_EQ(::waitpid(-1, &st, WNOHANG), -1);
}

TEST(Platforma, InterfaceAddresses) {
  auto vsetky = AdresyRozhrani();
  auto vonkajsie = VonkajsieAdresyRozhrani();
  EXPECT_NE(std::find(vsetky.begin(), vsetky.end(), "127.0.0.1"), vsetky.end());
  // The search for each address starts at the previous match. With A, B, C in the full list, A, C
  // passes, while C, A fails because A is not found from C onwards.
  auto it = vsetky.begin();
  for (const auto& a : vonkajsie) {
    auto ip = ParseIP(a);
    ASSERT_TRUE(ip) << a;
    EXPECT_EQ(ip->String(), a);
    EXPECT_FALSE(ip->JeLoopback()) << a;
    EXPECT_FALSE(ip->JeLinkLocalUnicast()) << a;
    // The filtered list keeps the system's order.
    it = std::find(it, vsetky.end(), a);
    EXPECT_NE(it, vsetky.end()) << a;
  }
}

TEST(Platforma, HostName) {
  auto m = MenoPocitaca();
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_FALSE(m->empty());
}

TEST(PlatformaConcurrent, ReverseNamesDropLateAnswers) {
  // Shared with the look-up function, because the slow look-up is still running after ReverzneMena
  // has returned.
  auto neskoro_hotovo = std::make_shared<std::atomic<bool>>(false);
  ReverznyDotaz dotaz = [neskoro_hotovo](const std::string& a) -> Vysledok<std::vector<std::string>> {
    if (a == "pomaly") {
      std::this_thread::sleep_for(1500ms);
      neskoro_hotovo->store(true);
      return std::vector<std::string>{"neskoro"};
    }
    if (a == "chyba") return Zle(Error::New("no such host"));
    if (a == "hadze") throw std::runtime_error("x");
    if (a == "dve") return std::vector<std::string>{"a.test", "b.test"};
    return std::vector<std::string>{a + ".test"};
  };
  const auto zac = std::chrono::steady_clock::now();
  auto mena = ReverzneMena({"jedna", "pomaly", "chyba", "hadze", "dve"}, 300ms, dotaz);
  const auto trvanie = std::chrono::steady_clock::now() - zac;
  // Names follow the order of the addresses, not of the answers. An address may add two names, and
  // one that is late, fails or throws adds none without spoiling the rest.
  EXPECT_EQ(mena, (std::vector<std::string>{"jedna.test", "a.test", "b.test"}));
  EXPECT_LT(trvanie, 1500ms);
  EXPECT_FALSE(neskoro_hotovo->load());
  // Let the late look-up finish after the call has returned: it must only touch what it owns.
  while (!neskoro_hotovo->load()) std::this_thread::sleep_for(10ms);
  // The flag is set before the look-up returns its value, so this leaves its thread time to hand
  // over the late answer.
  std::this_thread::sleep_for(50ms);

  // When all answer, the call does not wait for the limit.
  const auto zac2 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReverzneMena({"x", "y"}, 60s, dotaz), (std::vector<std::string>{"x.test", "y.test"}));
  // Far below the 60 s limit, yet wide enough for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - zac2, 30s);
  EXPECT_TRUE(ReverzneMena({}, 60s, dotaz).empty());
}

TEST(PlatformaConcurrent, SystemReverseNamesKeepTheLimit) {
  const auto zac = std::chrono::steady_clock::now();
  // Uses the default look-up. What it finds depends on the machine, so the checks cover just the
  // time taken and the form of the names: not empty, and without the final dot DNS puts on full
  // names.
  auto mena = ReverzneMena({"127.0.0.1", "nie-adresa", "192.0.2.77", "::1"}, 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 3s);
  for (const auto& m : mena) {
    EXPECT_FALSE(m.empty());
    EXPECT_NE(m.back(), '.');
  }
}

}  // namespace
}  // namespace zaklad
