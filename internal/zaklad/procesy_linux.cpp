// Programs and child processes on Linux: fork and execve, with the child's side of the fork
// limited to async-signal-safe calls (the parent has other threads), and exec failures
// reported back through a close-on-exec pipe.

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

namespace fs = std::filesystem;

Vysledok<fs::path> CestaProgramu() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Zle(Errorf("readlink /proc/self/exe: %s", TextChyby(errno)));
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

int64_t CisloProcesu() { return ::getpid(); }

std::vector<std::string> ProstredieProgramu() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

bool MaPravaSpravcu() { return ::geteuid() == 0; }

namespace {

std::string Env(const char* meno) {
  const char* v = std::getenv(meno);
  return v ? v : "";
}

// Empty when the file can be executed by us; otherwise why not, as Go words it.
Error Spustitelny(const std::string& cesta) {
  if (Error e = OverCestu("stat", cesta)) return e;
  struct stat st {};
  if (::stat(cesta.c_str(), &st) != 0) return Errorf("stat %s: %s", cesta, TextChyby(errno));
  if (S_ISDIR(st.st_mode)) return Error::New(TextChyby(EISDIR));
  if (::faccessat(AT_FDCWD, cesta.c_str(), X_OK, AT_EACCESS) == 0) return {};
  int e = errno;
  // Some sandboxes refuse the call itself; the permission bits then decide.
  if (e == ENOSYS || e == EPERM) {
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
  if (fd < 0 || fd > 2) return fd;
  int novy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return novy;
}

void ZavriVsetky(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

// A copy of fd at `od` or above (the original closed), so that the child's dup2 onto the
// descriptors below `od` cannot overwrite it.
int Nad(int fd, int od) {
  if (fd < 0 || fd >= od) return fd;
  int novy = ::fcntl(fd, F_DUPFD_CLOEXEC, od);
  ::close(fd);
  return novy;
}

// A pipe whose both ends are close-on-exec and at `od` or above (the standard descriptors
// and a child's extra pipes lie below).
bool NovaRura(int konce[2], int od = 3) {
  if (::pipe2(konce, O_CLOEXEC) != 0) return false;
  konce[0] = Nad(konce[0], od);
  konce[1] = Nad(konce[1], od);
  if (konce[0] >= 0 && konce[1] >= 0) return true;
  int e = errno;
  ZavriVsetky({konce[0], konce[1]});
  errno = e;
  return false;
}

int NajviacDeskriptorov() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    return static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
  }
  return 65536;
}

// Everything a child needs, prepared before the fork: after it there is no allocation.
struct Dieta {
  const char* program = nullptr;
  char* const* argv = nullptr;
  int standardne[3] = {-1, -1, -1};  // moved onto 0, 1, 2; -1 keeps ours
  const int* dalsie = nullptr;       // moved onto 3, 4, …; each already above them
  int pocet_dalsich = 0;
  int rura_chyby = -1;               // the write end for an errno
  int max_fd = 65536;
  bool nova_relacia = false;
  bool vlastna_skupina = false;
  char* const* prostredie = nullptr;  // environ when null
  pid_t zomri_s = 0;  // the parent whose forking thread's end kills the child, or 0
  bool zmen_pouzivatela = false;
  uid_t pouzivatel = 0;
};

// The child's side up to the program (or the work of Rozdvoj): only async-signal-safe
// calls.
void PripravDieta(const Dieta& d) {
  if (d.nova_relacia) ::setsid();
  if (d.vlastna_skupina) ::setpgid(0, 0);
  if (d.zomri_s != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent's thread may have ended before the call took effect.
    if (::getppid() != d.zomri_s) ::_exit(1);
  }
  for (int i = 0; i < 3; ++i) {
    if (d.standardne[i] >= 0) ::dup2(d.standardne[i], i);
  }
  // dup2 clears close-on-exec on the copy, so these survive the exec.
  for (int i = 0; i < d.pocet_dalsich; ++i) ::dup2(d.dalsie[i], 3 + i);
  if (d.zmen_pouzivatela) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(d.pouzivatel) != 0 || ::setuid(d.pouzivatel) != 0) ::_exit(126);
  }
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &sa, nullptr);
  sigset_t prazdna;
  ::sigemptyset(&prazdna);
  ::sigprocmask(SIG_SETMASK, &prazdna, nullptr);
}

[[noreturn]] void SpustiVDietati(const Dieta& d) {
  PripravDieta(d);
  // Descriptors opened elsewhere without close-on-exec (listening sockets of the
  // server) must not reach the child; the error pipe is already close-on-exec.
  const int prvy = 3 + d.pocet_dalsich;
  if (::close_range(static_cast<unsigned>(prvy), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = prvy; fd < d.max_fd; ++fd) {
      if (fd != d.rura_chyby) ::close(fd);
    }
  }
  ::execve(d.program, d.argv, d.prostredie ? d.prostredie : environ);
  int e = errno;
  [[maybe_unused]] ssize_t n = ::write(d.rura_chyby, &e, sizeof e);
  ::_exit(127);
}

// The errno a child sent before exec, or 0 once the pipe closed on a successful exec.
int PrecitajChybu(int fd) {
  int e = 0;
  ssize_t n;
  do {
    n = ::read(fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// No signal handler of ours may run in a child before exec: all signals are blocked
// around the fork.
class BezSignalov {
 public:
  BezSignalov() {
    sigset_t vsetky;
    ::sigfillset(&vsetky);
    ::pthread_sigmask(SIG_SETMASK, &vsetky, &povodne_);
  }
  ~BezSignalov() { ::pthread_sigmask(SIG_SETMASK, &povodne_, nullptr); }
  BezSignalov(const BezSignalov&) = delete;
  BezSignalov& operator=(const BezSignalov&) = delete;

 private:
  sigset_t povodne_;
};

void CakajNaKoniec(pid_t pid, int* stav) {
  while (::waitpid(pid, stav, 0) < 0 && errno == EINTR) {
  }
}

// The argv of a program: pointers into argv, which must outlive them.
Vysledok<std::vector<char*>> Argumenty(const std::vector<std::string>& argv, const std::string& program) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return Zle(Errorf("fork/exec %s: %s", program, TextChyby(EINVAL)));
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  return args;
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
  while (!path.empty() && zac <= path.size()) {
    size_t kon = path.find(':', zac);
    if (kon == std::string::npos) kon = path.size();
    std::string adresar = path.substr(zac, kon - zac);
    zac = kon + 1;
    if (adresar.empty()) adresar = ".";
    fs::path kandidat = fs::path(adresar) / std::string(meno);
    if (Spustitelny(kandidat.string())) continue;
    // A program found through a relative PATH entry depends on the current directory.
    if (!kandidat.is_absolute()) {
      return Zle(ChybaExec(meno, Error::New("cannot run executable found relative to current directory")));
    }
    return kandidat;
  }
  return Zle(ChybaExec(meno, Error::New("executable file not found in $PATH")));
}

Error SpustiOdpojene(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error::New("exec: no command");
  auto cesta = NajdiProgram(argv[0]);
  if (!cesta) return cesta.error();
  const std::string program = cesta->string();
  auto args = Argumenty(argv, program);
  if (!args) return args.error();

  int nul = NadStandardnymi(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nul < 0) return Errorf("open /dev/null: %s", TextChyby(errno));
  int rura[2];
  if (!NovaRura(rura)) {
    int e = errno;
    ::close(nul);
    return Errorf("fork/exec %s: %s", program, TextChyby(e));
  }
  Dieta d{.program = program.c_str(),
          .argv = args->data(),
          .standardne = {nul, nul, nul},
          .rura_chyby = rura[1],
          .max_fd = NajviacDeskriptorov(),
          .nova_relacia = true};

  pid_t dieta;
  int chyba_fork;
  {
    BezSignalov bez;
    // Fork twice: the grandchild runs the program and is adopted by init once the child
    // has exited, so it is never our zombie; we wait only for the short-lived child.
    dieta = ::fork();
    if (dieta == 0) {
      pid_t vnuk = ::fork();
      if (vnuk < 0) {
        int e = errno;
        [[maybe_unused]] ssize_t n = ::write(rura[1], &e, sizeof e);
        ::_exit(1);
      }
      if (vnuk > 0) ::_exit(0);
      SpustiVDietati(d);
    }
    chyba_fork = errno;
  }
  ZavriVsetky({rura[1], nul});
  if (dieta < 0) {
    ::close(rura[0]);
    return Errorf("fork/exec %s: %s", program, TextChyby(chyba_fork));
  }
  CakajNaKoniec(dieta, nullptr);
  const int e = PrecitajChybu(rura[0]);
  ::close(rura[0]);
  if (e != 0) return Errorf("fork/exec %s: %s", program, TextChyby(e));
  return {};
}

Error OtvorVPrehliadaci(std::string_view url) { return SpustiOdpojene({"xdg-open", std::string(url)}); }

// ELF files have no version record a program is known by; "program --version" is the way.
Vysledok<ZaznamVerzie> VerziaZoSuboru(const fs::path&) { return Zle(ErrBezZaznamovVerzie); }

// --- Rura ---

void Rura::Zavri() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Vysledok<size_t> Rura::Citaj(std::span<char> buf, std::optional<std::chrono::milliseconds> cakanie) {
  if (fd_ < 0) return Zle(Errorf("read |0: %s", TextChyby(EBADF)));
  if (cakanie) {
    const auto koniec = std::chrono::steady_clock::now() + *cakanie;
    for (;;) {
      auto zostava = std::chrono::ceil<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
      if (zostava.count() < 0) zostava = std::chrono::milliseconds(0);
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(zostava.count(), INT32_MAX)));
      if (r > 0) break;
      if (r < 0 && errno != EINTR) return Zle(Errorf("read |0: %s", TextChyby(errno)));
      if (r == 0) return Zle(Error::Wrap("read |0: " + ErrCasRury.Text(), ErrCasRury));
    }
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Zle(Errorf("read |0: %s", TextChyby(errno)));
  }
}

Error Rura::Pis(std::string_view data) {
  if (fd_ < 0) return Errorf("write |1: %s", TextChyby(EBADF));
  // A child that closed its end would raise SIGPIPE on this thread: it is blocked for the
  // call, and one that we caused is taken off the thread again.
  sigset_t pipe, povodna, cakajuce;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &povodna);
  ::sigpending(&cakajuce);
  const bool uz_cakal = ::sigismember(&cakajuce, SIGPIPE) == 1;
  Error chyba;
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      if (e == EPIPE && !uz_cakal) {
        timespec nula{};
        while (::sigtimedwait(&pipe, nullptr, &nula) < 0 && errno == EINTR) {
        }
      }
      chyba = Errorf("write |1: %s", TextChyby(e));
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  ::pthread_sigmask(SIG_SETMASK, &povodna, nullptr);
  return chyba;
}

// --- Proces ---

std::string StavProcesu::Text() const {
  if (signal == 0) return Sprintf("exit status %d", kod);
  std::string s = ::strsignal(signal);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return "signal: " + s;
}

namespace {

// The pipes and the null device for a child's standard streams, ours until the fork.
struct Prudy {
  int pre_dieta[3] = {-1, -1, -1};
  int nase[3] = {-1, -1, -1};
  int nul = -1;
  std::vector<int> dalsie_pre_dieta;
  std::vector<int> dalsie_nase;
  // Every descriptor made here lies at or above this, clear of the child's 0 … 2 + extras.
  int od = 3;

  Prudy() = default;
  Prudy(const Prudy&) = delete;
  Prudy& operator=(const Prudy&) = delete;
  ~Prudy() {
    ZavriDietatove();
    ZavriVsetky({nase[0], nase[1], nase[2]});
    for (int fd : dalsie_nase) {
      if (fd >= 0) ::close(fd);
    }
  }
  void ZavriDietatove() {
    for (int& fd : pre_dieta) {
      if (fd >= 0 && fd != nul) ::close(fd);
      fd = -1;
    }
    if (nul >= 0) ::close(std::exchange(nul, -1));
    for (int& fd : dalsie_pre_dieta) {
      if (fd >= 0) ::close(std::exchange(fd, -1));
    }
  }

  // The child's side of p with these streams.
  Dieta PreDieta(const PrikazProcesu& p) const {
    return {.standardne = {pre_dieta[0], pre_dieta[1], pre_dieta[2]},
            .dalsie = dalsie_pre_dieta.data(),
            .pocet_dalsich = static_cast<int>(dalsie_pre_dieta.size()),
            .vlastna_skupina = p.vlastna_skupina,
            .zomri_s = p.zomri_s_rodicom ? ::getpid() : 0,
            .zmen_pouzivatela = p.pouzivatel.has_value(),
            .pouzivatel = p.pouzivatel.value_or(0)};
  }

  Error Priprav(const PrikazProcesu& p) {
    od = 3 + static_cast<int>(p.dalsie_rury.size());
    const Prud druhy[3] = {p.vstup, p.vystup, p.chyby};
    for (int i = 0; i < 3; ++i) {
      if (druhy[i] == Prud::Nulovy) {
        if (nul < 0) nul = Nad(::open("/dev/null", O_RDWR | O_CLOEXEC), od);
        if (nul < 0) return Errorf("open /dev/null: %s", TextChyby(errno));
        pre_dieta[i] = nul;
      } else if (druhy[i] == Prud::Rura) {
        int r[2];
        if (!NovaRura(r, od)) return Errorf("pipe: %s", TextChyby(errno));
        // Standard input: the child reads r[0]; output: the child writes r[1].
        pre_dieta[i] = i == 0 ? r[0] : r[1];
        nase[i] = i == 0 ? r[1] : r[0];
      }
    }
    for (SmerRury smer : p.dalsie_rury) {
      int r[2];
      if (!NovaRura(r, od)) return Errorf("pipe: %s", TextChyby(errno));
      const bool cita_dieta = smer == SmerRury::DoDietata;
      dalsie_pre_dieta.push_back(cita_dieta ? r[0] : r[1]);
      dalsie_nase.push_back(cita_dieta ? r[1] : r[0]);
    }
    return {};
  }
};

}  // namespace

Proces::~Proces() {
  if (pid_ <= 0) return;
  (void)Zabi();
  (void)Pockaj();
}

Vysledok<Proces> Proces::Spusti(const PrikazProcesu& p) {
  if (p.argv.empty()) return Zle(Error::New("exec: no command"));
  auto cesta = NajdiProgram(p.argv[0]);
  if (!cesta) return Zle(cesta.error());
  const std::string program = cesta->string();
  auto args = Argumenty(p.argv, program);
  if (!args) return Zle(args.error());
  std::vector<char*> prostredie;
  if (p.prostredie) {
    auto env = Argumenty(*p.prostredie, program);
    if (!env) return Zle(env.error());
    prostredie = std::move(*env);
  }
  Prudy prudy;
  if (Error e = prudy.Priprav(p)) return Zle(e);
  int rura[2];
  if (!NovaRura(rura, prudy.od)) return Zle(Errorf("fork/exec %s: %s", program, TextChyby(errno)));
  Dieta d = prudy.PreDieta(p);
  d.program = program.c_str();
  d.argv = args->data();
  d.prostredie = p.prostredie ? prostredie.data() : nullptr;
  d.rura_chyby = rura[1];
  d.max_fd = NajviacDeskriptorov();
  pid_t pid;
  int chyba_fork;
  {
    BezSignalov bez;
    pid = ::fork();
    if (pid == 0) SpustiVDietati(d);
    chyba_fork = errno;
  }
  ::close(rura[1]);
  prudy.ZavriDietatove();
  if (pid < 0) {
    ::close(rura[0]);
    return Zle(Errorf("fork/exec %s: %s", program, TextChyby(chyba_fork)));
  }
  const int e = PrecitajChybu(rura[0]);
  ::close(rura[0]);
  if (e != 0) {
    CakajNaKoniec(pid, nullptr);
    return Zle(Errorf("fork/exec %s: %s", program, TextChyby(e)));
  }
  // Set on both sides of the fork, so that the group exists before either goes on.
  if (p.vlastna_skupina) ::setpgid(pid, pid);
  return Proces(pid, prudy.nase, prudy.dalsie_nase, p.vlastna_skupina);
}

Vysledok<Proces> Proces::Rozdvoj(const std::function<int()>& praca, const PrikazProcesu& p) {
  Prudy prudy;
  if (Error e = prudy.Priprav(p)) return Zle(e);
  // What stdio holds unwritten would otherwise be written twice, once by the copy.
  std::fflush(nullptr);
  const Dieta d = prudy.PreDieta(p);
  pid_t pid;
  int chyba_fork;
  {
    BezSignalov bez;
    pid = ::fork();
    if (pid == 0) {
      PripravDieta(d);
      // Our ends of the pipes belong to the parent.
      for (int fd : prudy.nase) {
        if (fd >= 0) ::close(fd);
      }
      for (int fd : prudy.dalsie_nase) ::close(fd);
      int kod = 1;
      try {
        kod = praca();
      } catch (...) {
      }
      ::_exit(kod);
    }
    chyba_fork = errno;
  }
  prudy.ZavriDietatove();
  if (pid < 0) return Zle(Errorf("fork: %s", TextChyby(chyba_fork)));
  if (p.vlastna_skupina) ::setpgid(pid, pid);
  return Proces(pid, prudy.nase, prudy.dalsie_nase, p.vlastna_skupina);
}

Vysledok<StavProcesu> Proces::Pockaj() {
  {
    std::lock_guard l(mu_);
    if (stav_) return *stav_;
  }
  // Waits without reaping, so that the id stays ours (and Zabi safe) until it is reaped
  // under the lock below.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return Zle(Errorf("wait: %s", TextChyby(errno)));
  }
  std::lock_guard l(mu_);
  if (stav_) return *stav_;
  int s = 0;
  CakajNaKoniec(static_cast<pid_t>(pid_), &s);
  StavProcesu stav;
  if (WIFSIGNALED(s)) {
    stav.signal = WTERMSIG(s);
  } else {
    stav.kod = WEXITSTATUS(s);
  }
  stav_ = stav;
  return stav;
}

Error Proces::Zabi() {
  std::lock_guard l(mu_);
  if (stav_ || pid_ <= 0) return {};
  // Not yet reaped, so the id (and the group named by it) is still this child's.
  if (skupina_ && ::kill(-static_cast<pid_t>(pid_), SIGKILL) == 0) return {};
  if (::kill(static_cast<pid_t>(pid_), SIGKILL) != 0) return Errorf("kill: %s", TextChyby(errno));
  return {};
}

}  // namespace zaklad
