// The platform layer on Linux.

#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/subor.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as an empty string, so the folder functions
// below move on to their next choice in either case. The result is a copy, not a pointer into the
// environment.
std::string Env(const char* meno) {
  const char* v = std::getenv(meno);
  return v ? v : "";
}

// The error_code overload keeps this from throwing: a missing or unreachable path simply counts as
// no folder.
bool JeAdresar(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The value of XDG_<kluc>_DIR in a user-dirs.dirs text. The file is meant for the shell;
// like the desktop libraries we take only "$HOME/..." and absolute paths in double
// quotes, with backslash escapes. The last assignment wins.
std::string PouzivatelskyAdresar(const std::string& text, std::string_view kluc, const std::string& home) {
  const std::string meno = "XDG_" + std::string(kluc) + "_DIR";
  std::string najdeny;
  std::istringstream riadky(text);
  std::string riadok;
  while (std::getline(riadky, riadok)) {
    std::string_view r(riadok);
    auto preskoc_medzery = [&r] {
      while (!r.empty() && (r[0] == ' ' || r[0] == '\t')) r.remove_prefix(1);
    };
    preskoc_medzery();
    // This also drops comment lines, since a line starting with # cannot start with the name.
    if (!r.starts_with(meno)) continue;
    r.remove_prefix(meno.size());
    preskoc_medzery();
    // Rejects longer names that merely begin with ours, such as XDG_DOWNLOAD_DIRX=.
    if (r.empty() || r[0] != '=') continue;
    r.remove_prefix(1);
    preskoc_medzery();
    if (r.empty() || r[0] != '"') continue;
    r.remove_prefix(1);
    bool od_domova = false;
    if (r.starts_with("$HOME")) {
      r.remove_prefix(5);
      // Only the whole variable name counts: "$HOME/x" and "$HOME" pass, "$HOMER/x" does not. The
      // slash or closing quote stays in r for the loop below.
      if (r.empty() || (r[0] != '/' && r[0] != '"')) continue;
      od_domova = true;
    } else if (r.empty() || r[0] != '/') {
      continue;
    }
    std::string hodnota;
    bool uzavrete = false;
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i] == '"') {
        uzavrete = true;
        break;
      }
      // An escaped character is taken literally, so \" adds a quote to the value instead of ending
      // it.
      if (r[i] == '\\' && i + 1 < r.size()) ++i;
      hodnota += r[i];
    }
    // Without a closing quote the whole line is ignored, and a value found on an earlier line
    // stays in force.
    if (!uzavrete || !JePlatnaCesta(hodnota)) continue;
    if (od_domova) {
      if (home.empty()) continue;
      // The value still starts with its slash here: "$HOME/Stuff" with home /home/u gives
      // /home/u/Stuff. A bare "$HOME/" gives /home/u/, which loses its trailing slash below.
      hodnota = home + hodnota;
    }
    while (hodnota.size() > 1 && hodnota.back() == '/') hodnota.pop_back();
    najdeny = std::move(hodnota);
  }
  return najdeny;
}

}  // namespace

fs::path AdresarLokalnychDat() {
  if (auto v = Env("LOCALAPPDATA"); !v.empty()) return v;
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  if (auto x = Env("XDG_DATA_HOME"); !x.empty() && x[0] == '/') return x;
  if (auto h = Env("HOME"); !h.empty()) return fs::path(h) / ".local" / "share";
  return {};
}

fs::path AdresarAplikacnychDat() { return Env("APPDATA"); }

fs::path AdresarCache() {
  if (auto x = Env("XDG_CACHE_HOME"); !x.empty()) return x;
  if (auto h = Env("HOME"); !h.empty()) return fs::path(h) / ".cache";
  return {};
}

fs::path DocasnyAdresar() {
  if (auto t = Env("TMPDIR"); !t.empty()) return t;
  return "/tmp";
}

fs::path AdresarStiahnutych() {
  const std::string home = Env("HOME");
  fs::path konfig;
  if (auto x = Env("XDG_CONFIG_HOME"); !x.empty()) {
    konfig = x;
  } else if (!home.empty()) {
    konfig = fs::path(home) / ".config";
  }
  if (!konfig.empty()) {
    std::ifstream in(konfig / "user-dirs.dirs", std::ios::binary);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A folder named in the file is returned even if it does not exist; only the Downloads
      // fallback below is checked. A missing file or entry falls through to that fallback.
      if (auto d = PouzivatelskyAdresar(text, "DOWNLOAD", home); !d.empty()) return d;
    }
  }
  if (!home.empty()) {
    fs::path d = fs::path(home) / "Downloads";
    if (JeAdresar(d)) return d;
  }
  return DocasnyAdresar();
}

Vysledok<fs::path> CestaProgramu() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Zle(Errorf("readlink /proc/self/exe: %s", TextChyby(errno)));
    // readlink cuts a long path without an error and adds no terminator, so a count equal to the
    // buffer size may mean a cut path. The buffer then doubles, 256 to 512 and so on, until there
    // is room to spare.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // The kernel marks an executable that was replaced or removed since it started.
  constexpr std::string_view kZmazany = " (deleted)";
  if (buf.ends_with(kZmazany)) buf.resize(buf.size() - kZmazany.size());
  if (buf.empty() || buf[0] != '/') return Zle(Errorf("cannot find executable path: %s", Quote(buf)));
  return fs::path(buf);
}

namespace {

// Empty when the file can be executed by us; otherwise why not, as Go words it.
Error Spustitelny(const std::string& cesta) {
  if (Error e = OverCestu("stat", cesta)) return e;
  struct stat st {};
  if (::stat(cesta.c_str(), &st) != 0) return Errorf("stat %s: %s", cesta, TextChyby(errno));
  // Folders need their own test: their execute bits mean permission to search, so the access check
  // below would accept them.
  if (S_ISDIR(st.st_mode)) return Error::New(TextChyby(EISDIR));
  // AT_EACCESS checks with the effective user and group, the ones execve goes by; plain access()
  // would use the real ones.
  if (::faccessat(AT_FDCWD, cesta.c_str(), X_OK, AT_EACCESS) == 0) return {};
  int e = errno;
  // Some sandboxes refuse the call itself; the permission bits then decide.
  if (e == ENOSYS || e == EPERM) {
    // Any one of the three execute bits is enough here, so this is a looser answer than the access
    // check gives.
    if (st.st_mode & 0111) return {};
    e = EACCES;
  }
  return Error::New(TextChyby(e));
}

Error ChybaExec(std::string_view meno, const Error& pricina) {
  return Errorf("exec: %s: %w", Quote(meno), pricina);
}

// A copy of fd at 3 or above, so that moving descriptors onto 0..2 in the child cannot
// overwrite it; the original is closed.
int NadStandardnymi(int fd) {
  // A negative fd passes straight through, so callers can wrap open() directly and test the result
  // once.
  if (fd < 0 || fd > 2) return fd;
  // The duplicate needs close-on-exec requested afresh, because a descriptor made by duplication
  // does not inherit that flag.
  int novy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return novy;
}

// In the grandchild after fork: only async-signal-safe calls from here on.
[[noreturn]] void SpustiVoVnukovi(const char* program, char* const* argv, int nul, int rura, int max_fd) {
  ::setsid();
  ::dup2(nul, 0);
  ::dup2(nul, 1);
  ::dup2(nul, 2);
  // Descriptors opened elsewhere without close-on-exec (listening sockets of the
  // server) must not reach the child; the error pipe is already close-on-exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Reached when the kernel does not support close_range or this flag. The error pipe is spared
    // because a failed execve still has to report through it; the null device can go, as 0..2
    // already hold copies.
    for (int fd = 3; fd < max_fd; ++fd) {
      if (fd != rura) ::close(fd);
    }
  }
  // An ignored signal stays ignored across execve, while handlers are reset by it, so SIGPIPE is
  // put back to its default explicitly.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &sa, nullptr);
  // The signal mask also survives execve. The parent blocked every signal before forking, and
  // without this the program would start with them all blocked.
  sigset_t prazdna;
  ::sigemptyset(&prazdna);
  ::sigprocmask(SIG_SETMASK, &prazdna, nullptr);
  ::execve(program, argv, environ);
  // execve returns only on failure; its errno goes to the waiting parent through the pipe.
  int e = errno;
  [[maybe_unused]] ssize_t n = ::write(rura, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

Vysledok<fs::path> NajdiProgram(std::string_view meno) {
  if (Error e = OverCestu("stat", meno)) return Zle(ChybaExec(meno, e));
  if (meno.find('/') != std::string_view::npos) {
    if (Error e = Spustitelny(std::string(meno))) return Zle(ChybaExec(meno, e));
    return fs::path(meno);
  }
  const std::string path = Env("PATH");
  size_t zac = 0;
  // The <= lets a trailing colon count as an empty entry. With "/bin:" the first round leaves zac
  // at 5, equal to the size, so a second round looks in "."; then zac is 6 and the loop ends. An
  // empty PATH is not searched at all.
  while (!path.empty() && zac <= path.size()) {
    size_t kon = path.find(':', zac);
    if (kon == std::string::npos) kon = path.size();
    std::string adresar = path.substr(zac, kon - zac);
    zac = kon + 1;
    if (adresar.empty()) adresar = ".";
    fs::path kandidat = fs::path(adresar) / std::string(meno);
    // A true Error means this candidate cannot be run; the reason is dropped and the search goes
    // on.
    if (Spustitelny(kandidat.string())) continue;
    // A program found through a relative PATH entry depends on the current directory.
    if (!kandidat.is_absolute()) {
      // The search stops here with an error; later absolute entries holding the same program are
      // not tried.
      return Zle(ChybaExec(meno, Error::New("cannot run executable found relative to current directory")));
    }
    return kandidat;
  }
  return Zle(ChybaExec(meno, Error::New("executable file not found in $PATH")));
}

Error SpustiOdpojene(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error::New("exec: no command");
  // Looked up before any fork, so a missing program is reported without starting a process.
  auto cesta = NajdiProgram(argv[0]);
  if (!cesta) return cesta.error();
  const std::string program = cesta->string();
  // Everything the children need is prepared here: after fork there is no allocation.
  std::vector<char*> args;
  for (const auto& a : argv) {
    // execve takes C strings, so an embedded zero byte would silently cut the argument short.
    if (a.find('\0') != std::string::npos) return Errorf("fork/exec %s: %s", program, TextChyby(EINVAL));
    // These point into the caller's strings, which outlive the forks; the cast is there only
    // because execve's signature lacks const.
    args.push_back(const_cast<char*>(a.c_str()));
  }
  // execve finds the end of the argument list by this null pointer.
  args.push_back(nullptr);

  int nul = NadStandardnymi(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nul < 0) return Errorf("open /dev/null: %s", TextChyby(errno));
  int rura[2];
  if (::pipe2(rura, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(nul);
    return Errorf("fork/exec %s: %s", program, TextChyby(e));
  }
  rura[0] = NadStandardnymi(rura[0]);
  rura[1] = NadStandardnymi(rura[1]);
  if (rura[0] < 0 || rura[1] < 0) {
    int e = errno;
    for (int fd : {nul, rura[0], rura[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return Errorf("fork/exec %s: %s", program, TextChyby(e));
  }
  struct rlimit rl {};
  // Upper bound for the fallback loop that closes descriptors one by one. It is used as it stands
  // when the limit is unknown or infinite; otherwise the limit applies, capped at 1048576 to keep
  // the loop bounded.
  int max_fd = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    max_fd = static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
  }

  // No signal handler of ours may run in the children before exec.
  sigset_t vsetky, povodne;
  ::sigfillset(&vsetky);
  ::pthread_sigmask(SIG_SETMASK, &vsetky, &povodne);
  // Fork twice: the grandchild runs the program and is adopted by init once the child
  // has exited, so it is never our zombie; we wait only for the short-lived child.
  pid_t dieta = ::fork();
  if (dieta == 0) {
    pid_t vnuk = ::fork();
    if (vnuk < 0) {
      // A failed second fork travels through the same pipe as a failed execve, so the parent
      // handles both alike.
      int e = errno;
      [[maybe_unused]] ssize_t n = ::write(rura[1], &e, sizeof e);
      ::_exit(1);
    }
    if (vnuk > 0) ::_exit(0);
    SpustiVoVnukovi(program.c_str(), args.data(), nul, rura[1], max_fd);
  }
  // Saved at once, because the calls that follow may overwrite errno.
  const int chyba_fork = errno;
  ::pthread_sigmask(SIG_SETMASK, &povodne, nullptr);
  ::close(rura[1]);
  ::close(nul);
  if (dieta < 0) {
    ::close(rura[0]);
    return Errorf("fork/exec %s: %s", program, TextChyby(chyba_fork));
  }
  while (::waitpid(dieta, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; an errno arrives when fork or exec failed.
  int e = 0;
  ssize_t n;
  do {
    // This can see end of file only because the parent closed its own write end above. It blocks
    // until the grandchild's execve succeeds or fails: 0 bytes means the program started, a whole
    // int is the errno.
    n = ::read(rura[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::close(rura[0]);
  if (n == static_cast<ssize_t>(sizeof e)) return Errorf("fork/exec %s: %s", program, TextChyby(e));
  return {};
}

// The url is a single argument and no shell parses it, so it needs no quoting.
Error OtvorVPrehliadaci(std::string_view url) { return SpustiOdpojene({"xdg-open", std::string(url)}); }

std::vector<std::string> AdresyRozhrani() {
  ifaddrs* zoznam = nullptr;
  if (::getifaddrs(&zoznam) != 0) return {};
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> uvolni(zoznam, ::freeifaddrs);
  std::vector<std::string> out;
  for (ifaddrs* a = zoznam; a; a = a->ifa_next) {
    // An interface can be listed without an address.
    if (!a->ifa_addr) continue;
    IP ip;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      ip.b[10] = ip.b[11] = 0xff;
      std::memcpy(ip.b.data() + 12, &sin->sin_addr, 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      std::memcpy(ip.b.data(), &sin6->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip.String());
  }
  return out;
}

Vysledok<std::string> MenoPocitaca() {
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the last zero byte always ends the string.
  if (::gethostname(buf, sizeof buf - 1) != 0) return Zle(Errorf("gethostname: %s", TextChyby(errno)));
  return std::string(buf);
}

namespace {

Vysledok<std::vector<std::string>> SystemovyReverznyDotaz(const std::string& adresa) {
  addrinfo rada{};
  // The text is only parsed as an address; a host name fails here instead of causing a forward
  // look-up.
  rada.ai_flags = AI_NUMERICHOST;
  rada.ai_family = AF_UNSPEC;
  rada.ai_socktype = SOCK_STREAM;
  addrinfo* ai = nullptr;
  if (int rc = ::getaddrinfo(adresa.c_str(), nullptr, &rada, &ai); rc != 0) {
    return Zle(Errorf("%s: %s", adresa, ::gai_strerror(rc)));
  }
  char meno[NI_MAXHOST];
  // With NI_NAMEREQD an address without a name is an error; otherwise the call would return the
  // numeric address as if it were a name.
  int rc = ::getnameinfo(ai->ai_addr, ai->ai_addrlen, meno, sizeof meno, nullptr, 0, NI_NAMEREQD);
  ::freeaddrinfo(ai);
  if (rc != 0) return Zle(Errorf("%s: %s", adresa, ::gai_strerror(rc)));
  std::string m = meno;
  // "host.example." becomes "host.example"; a lone "." is kept.
  if (m.size() > 1 && m.back() == '.') m.pop_back();
  return std::vector<std::string>{std::move(m)};
}

class FdVystup final : public Vystup {
 public:
  FdVystup(int fd, bool vlastny) : fd_(fd), vlastny_(vlastny) {}
  // A copy would close the same descriptor twice.
  FdVystup(const FdVystup&) = delete;
  FdVystup& operator=(const FdVystup&) = delete;
  ~FdVystup() override {
    if (vlastny_) ::close(fd_);
  }

  bool Zapis(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        // Part of data may already have been written when this returns false.
        return false;
      }
      // After a short write the loop goes on with the rest: 4 of 10 bytes written leaves 6 for the
      // next call.
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  bool vlastny_;
};

}  // namespace

std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit) {
  // A plain function owns no state, so a look-up thread that outlasts this call can keep using it.
  return ReverzneMena(adresy, limit, SystemovyReverznyDotaz);
}

std::unique_ptr<Vystup> StandardnyChybovyVystup() { return std::make_unique<FdVystup>(2, false); }

Vysledok<std::unique_ptr<Vystup>> OtvorNaPripajanie(const fs::path& cesta) {
  if (Error e = OverCestu("open", cesta.native())) return Zle(e);
  // With O_APPEND each write goes to the current end of the file, even when another process is
  // appending too. The umask may take bits away from 0644.
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Zle(Errorf("open %s: %s", cesta.string(), TextChyby(errno)));
  return std::unique_ptr<Vystup>(std::make_unique<FdVystup>(fd, true));
}

std::tm LokalnyCas(std::chrono::system_clock::time_point t) {
  // floor rounds towards the past, so half a second before the epoch is second -1; a plain cast
  // would round it to 0.
  const std::time_t s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  ::localtime_r(&s, &tm);
  return tm;
}

}  // namespace zaklad
