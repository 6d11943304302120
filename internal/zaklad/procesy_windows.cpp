// Programs and child processes on Windows: CreateProcessW with exactly the child's own
// handles inherited (a handle list, so a listening socket or an open file of ours never
// reaches a child), no console window, and the children that must die with us in one Job
// Object that kills its processes when its last handle closes, i.e. when this program
// ends however it ends. fork has no counterpart here: Rozdvoj fails.

#include <windows.h>

#include <winver.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

constexpr int kSigKill = 9;

// A started child's handle by its id (the portable Proces keeps the id only), with
// whether we killed it, so that its end reads "signal: killed" as on Linux.
struct Dieta {
  HANDLE h = nullptr;
  bool zabite = false;
  HANDLE skupina = nullptr;  // the child's own job, when it leads a group of its own
};
std::mutex& DetiMu() {
  static std::mutex mu;
  return mu;
}
std::map<int, Dieta>& Deti() {
  static std::map<int, Dieta> d;
  return d;
}
HANDLE HandleDietata(int pid) {
  std::lock_guard l(DetiMu());
  auto it = Deti().find(pid);
  return it == Deti().end() ? nullptr : it->second.h;
}

// A job whose processes end when its last handle closes.
HANDLE NovyJob() {
  HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
  if (!j) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
    ::CloseHandle(j);
    return nullptr;
  }
  return j;
}

// A whole environment as CreateProcessW takes it: "MENO=hodnota" texts, each ended by a
// zero, and one more zero at the end.
std::wstring BlokProstredia(const std::vector<std::string>& prostredie) {
  std::wstring blok;
  for (const auto& p : prostredie) {
    blok += win::Siroky(p);
    blok.push_back(L'\0');
  }
  if (blok.empty()) blok.push_back(L'\0');
  blok.push_back(L'\0');
  return blok;
}

// The job the children that die with us are put in. Never closed: the system closes it
// when the program ends, and with it ends them.
HANDLE Job() {
  static HANDLE job = NovyJob();
  return job;
}

Error ChybaExec(std::string_view meno, const Error& pricina) { return Errorf("exec: %s: %w", Quote(meno), pricina); }

bool JeSubor(const std::wstring& w) {
  DWORD a = ::GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Mala(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The extensions of programs, as PATHEXT lists them.
std::vector<std::string> Pripony() {
  std::string p = win::Premenna(L"PATHEXT");
  if (p.empty()) p = ".com;.exe;.bat;.cmd";
  std::vector<std::string> out;
  size_t zac = 0;
  while (zac <= p.size()) {
    size_t kon = p.find(';', zac);
    if (kon == std::string::npos) kon = p.size();
    std::string e = Mala(p.substr(zac, kon - zac));
    if (!e.empty()) out.push_back(e[0] == '.' ? e : "." + e);
    zac = kon + 1;
  }
  return out;
}

// The file a name stands for: as it is when it has a program's extension, else with each
// extension in turn (Go's exec.LookPath on Windows).
std::optional<std::string> SoSuborom(const std::string& meno, const std::vector<std::string>& pripony) {
  const std::string mala = Mala(meno);
  for (const auto& p : pripony) {
    if (mala.size() > p.size() && mala.ends_with(p)) {
      if (JeSubor(win::Siroky(meno))) return meno;
      break;
    }
  }
  for (const auto& p : pripony) {
    if (JeSubor(win::Siroky(meno + p))) return meno + p;
  }
  return std::nullopt;
}

// One argument as the C runtime's command-line parser reads it back.
void PridajArgument(std::wstring& riadok, const std::wstring& a) {
  if (!riadok.empty()) riadok += L' ';
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    riadok += a;
    return;
  }
  riadok += L'"';
  for (size_t i = 0;; ++i) {
    size_t lomitka = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++i;
      ++lomitka;
    }
    if (i == a.size()) {
      riadok.append(lomitka * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      riadok.append(lomitka * 2 + 1, L'\\');
    } else {
      riadok.append(lomitka, L'\\');
    }
    riadok += a[i];
  }
  riadok += L'"';
}

Vysledok<std::wstring> PrikazovyRiadok(const std::vector<std::string>& argv, const std::string& program) {
  std::wstring riadok;
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return Zle(Errorf("fork/exec %s: %s", program, TextChyby(EINVAL)));
    PridajArgument(riadok, win::Siroky(a));
  }
  return riadok;
}

HANDLE Zdedna(HANDLE h) {
  HANDLE kopia = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &kopia, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return kopia;
}

// A pipe whose end `jeho` is the child's (inheritable) and the other ours; `velkost` is the
// buffer asked for (0: the system's, a few KiB).
Error NovaRura(bool dieta_cita, HANDLE& jeho, HANDLE& nas, DWORD velkost = 0) {
  HANDLE citanie = nullptr, zapis = nullptr;
  if (!::CreatePipe(&citanie, &zapis, nullptr, velkost)) return Errorf("pipe: %s", win::TextChybyWin(::GetLastError()));
  jeho = dieta_cita ? citanie : zapis;
  nas = dieta_cita ? zapis : citanie;
  ::SetHandleInformation(jeho, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return {};
}

// The handles of a child's standard streams and extra pipes: the child's (inheritable) and
// ours.
struct Prudy {
  HANDLE pre_dieta[3] = {nullptr, nullptr, nullptr};
  HANDLE nase[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> dalsie_pre_dieta;  // the child's descriptors 3, 4, …
  std::vector<HANDLE> dalsie_nase;

  Prudy() = default;
  Prudy(const Prudy&) = delete;
  Prudy& operator=(const Prudy&) = delete;
  ~Prudy() {
    ZavriDietatove();
    for (HANDLE& h : nase) {
      if (h) ::CloseHandle(h);
      h = nullptr;
    }
    for (HANDLE h : dalsie_nase) {
      if (h) ::CloseHandle(h);
    }
  }
  void ZavriDietatove() {
    for (HANDLE& h : pre_dieta) {
      if (h) ::CloseHandle(h);
      h = nullptr;
    }
    for (HANDLE h : dalsie_pre_dieta) {
      if (h) ::CloseHandle(h);
    }
    dalsie_pre_dieta.clear();
  }

  Error Priprav(Prud vstup, Prud vystup, Prud chyby, const std::vector<SmerRury>& dalsie = {}) {
    const Prud druhy[3] = {vstup, vystup, chyby};
    const DWORD standardne[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    SECURITY_ATTRIBUTES dedit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    for (int i = 0; i < 3; ++i) {
      if (druhy[i] == Prud::Nulovy) {
        pre_dieta[i] = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &dedit,
                                     OPEN_EXISTING, 0, nullptr);
        if (pre_dieta[i] == INVALID_HANDLE_VALUE) {
          pre_dieta[i] = nullptr;
          return Errorf("open NUL: %s", win::TextChybyWin(::GetLastError()));
        }
      } else if (druhy[i] == Prud::Rura) {
        // Standard input: the child reads; output: the child writes.
        if (Error e = NovaRura(i == 0, pre_dieta[i], nase[i])) return e;
      } else {
        pre_dieta[i] = Zdedna(::GetStdHandle(standardne[i]));
      }
    }
    for (SmerRury smer : dalsie) {
      HANDLE jeho = nullptr, nas = nullptr;
      // A browser's debugging pipe carries whole PDFs: with the system's few KiB the writer
      // would wait for every few KiB to be read, and a reader that looks in at intervals
      // (Rura::Citaj with a limit) would slow it to a crawl.
      if (Error e = NovaRura(smer == SmerRury::DoDietata, jeho, nas, 1u << 20)) return e;
      dalsie_pre_dieta.push_back(jeho);
      dalsie_nase.push_back(nas);
    }
    return {};
  }

  // Every handle the child inherits, each once (the list refuses repeats).
  std::vector<HANDLE> Zdedene() const {
    std::vector<HANDLE> out;
    for (HANDLE h : pre_dieta) {
      if (h && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    }
    for (HANDLE h : dalsie_pre_dieta) out.push_back(h);
    return out;
  }
};

// The C runtime's descriptors of a child beyond its standard streams, in the block that
// MSVCRT and the UCRT read at start from STARTUPINFO's cbReserved2/lpReserved2: an int
// count, one flag byte per descriptor, then one HANDLE per descriptor (unaligned).
// Descriptors 0 to 2 are left unopened here (no flags, INVALID_HANDLE_VALUE), so the runtime
// takes the standard handles of STARTUPINFO for them as it always does; 3, 4, … are open
// pipes in binary mode (no FTEXT), so no byte of a message is translated.
constexpr unsigned char kFOpen = 0x01, kFPipe = 0x08;
constexpr size_t kNajviacDeskriptorov = (0xFFFF - sizeof(int)) / (1 + sizeof(HANDLE));  // cbReserved2 is a WORD

std::vector<unsigned char> BlokDeskriptorov(const std::vector<HANDLE>& dalsie) {
  if (dalsie.empty()) return {};
  const int pocet = static_cast<int>(3 + dalsie.size());
  std::vector<unsigned char> blok(sizeof(int) + static_cast<size_t>(pocet) * (1 + sizeof(HANDLE)));
  std::memcpy(blok.data(), &pocet, sizeof pocet);
  unsigned char* priznaky = blok.data() + sizeof(int);
  unsigned char* handly = priznaky + pocet;
  for (int fd = 0; fd < pocet; ++fd) {
    HANDLE h = fd < 3 ? INVALID_HANDLE_VALUE : dalsie[static_cast<size_t>(fd - 3)];
    priznaky[fd] = fd < 3 ? 0 : kFOpen | kFPipe;
    std::memcpy(handly + static_cast<size_t>(fd) * sizeof(HANDLE), &h, sizeof h);
  }
  return blok;
}

// Starts the program; the child's main thread is left suspended so that it can join the
// job before it runs a single instruction.
Vysledok<PROCESS_INFORMATION> Vytvor(const std::string& program, std::wstring riadok, Prudy& prudy, DWORD priznaky,
                                     const std::wstring* prostredie = nullptr) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = prudy.pre_dieta[0];
  si.StartupInfo.hStdOutput = prudy.pre_dieta[1];
  si.StartupInfo.hStdError = prudy.pre_dieta[2];
  std::vector<unsigned char> deskriptory = BlokDeskriptorov(prudy.dalsie_pre_dieta);
  if (!deskriptory.empty()) {
    si.StartupInfo.cbReserved2 = static_cast<WORD>(deskriptory.size());
    si.StartupInfo.lpReserved2 = deskriptory.data();
  }
  std::vector<HANDLE> zoznam = prudy.Zdedene();
  SIZE_T velkost = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &velkost);
  std::vector<unsigned char> atributy(velkost);
  auto* zoz = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributy.data());
  const bool so_zoznamom = !zoznam.empty() && ::InitializeProcThreadAttributeList(zoz, 1, 0, &velkost);
  const bool zoznam_plati = so_zoznamom && ::UpdateProcThreadAttribute(zoz, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                                       zoznam.data(), zoznam.size() * sizeof(HANDLE),
                                                                       nullptr, nullptr);
  // Without the list every inheritable handle of ours would reach the child: a pipe's end
  // made meanwhile for another child, which then would never see its end of input.
  if (!zoznam.empty() && !zoznam_plati) {
    const DWORD e = ::GetLastError();
    if (so_zoznamom) ::DeleteProcThreadAttributeList(zoz);
    return Zle(Errorf("fork/exec %s: handle list: %s", program, win::TextChybyWin(e)));
  }
  if (zoznam_plati) si.lpAttributeList = zoz;
  PROCESS_INFORMATION pi{};
  const std::wstring w = win::Siroky(program);
  BOOL ok = ::CreateProcessW(w.c_str(), riadok.data(), nullptr, nullptr, zoznam_plati ? TRUE : FALSE,
                             priznaky | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                                 (zoznam_plati ? EXTENDED_STARTUPINFO_PRESENT : 0),
                             prostredie ? const_cast<wchar_t*>(prostredie->data()) : nullptr, nullptr,
                             &si.StartupInfo, &pi);
  const DWORD e = ::GetLastError();
  if (so_zoznamom) ::DeleteProcThreadAttributeList(zoz);
  if (!ok) return Zle(Errorf("fork/exec %s: %s", program, win::TextChybyWin(e)));
  return pi;
}

}  // namespace

Vysledok<fs::path> CestaProgramu() {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Zle(Errorf("GetModuleFileName: %s", win::TextChybyWin(::GetLastError())));
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

int64_t CisloProcesu() { return static_cast<int64_t>(::GetCurrentProcessId()); }

bool MaPravaSpravcu() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION el{};
  DWORD n = 0;
  const bool ok = ::GetTokenInformation(token, TokenElevation, &el, sizeof el, &n);
  ::CloseHandle(token);
  return ok && el.TokenIsElevated;
}

Vysledok<fs::path> NajdiProgram(std::string_view meno) {
  if (Error e = OverCestu("stat", meno)) return Zle(ChybaExec(meno, e));
  const auto pripony = Pripony();
  const std::string m(meno);
  if (m.find_first_of("/\\:") != std::string::npos) {
    if (auto s = SoSuborom(m, pripony)) return fs::path(win::Siroky(*s));
    return Zle(ChybaExec(meno, Error::New(TextChyby(ENOENT))));
  }
  const std::string path = win::Premenna(L"PATH");
  size_t zac = 0;
  while (!path.empty() && zac <= path.size()) {
    size_t kon = path.find(';', zac);
    if (kon == std::string::npos) kon = path.size();
    std::string adresar = path.substr(zac, kon - zac);
    zac = kon + 1;
    if (adresar.size() >= 2 && adresar.front() == '"' && adresar.back() == '"') adresar = adresar.substr(1, adresar.size() - 2);
    if (adresar.empty()) continue;
    auto s = SoSuborom(TextCesty(fs::path(win::Siroky(adresar)) / win::Siroky(m)), pripony);
    if (!s) continue;
    fs::path kandidat(win::Siroky(*s));
    if (!kandidat.is_absolute()) {
      return Zle(ChybaExec(meno, Error::New("cannot run executable found relative to current directory")));
    }
    return kandidat;
  }
  return Zle(ChybaExec(meno, Error::New("executable file not found in %PATH%")));
}

Error SpustiOdpojene(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error::New("exec: no command");
  auto cesta = NajdiProgram(argv[0]);
  if (!cesta) return cesta.error();
  const std::string program = TextCesty(*cesta);
  auto riadok = PrikazovyRiadok(argv, program);
  if (!riadok) return riadok.error();
  Prudy prudy;
  if (Error e = prudy.Priprav(Prud::Nulovy, Prud::Nulovy, Prud::Nulovy)) return e;
  // Out of our job, if we are in one that allows it, so that it outlives us.
  auto pi = Vytvor(program, *riadok, prudy, CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB);
  if (!pi) pi = Vytvor(program, *riadok, prudy, CREATE_NEW_PROCESS_GROUP);
  if (!pi) return pi.error();
  ::ResumeThread(pi->hThread);
  ::CloseHandle(pi->hThread);
  ::CloseHandle(pi->hProcess);
  return {};
}

Error OtvorVPrehliadaci(std::string_view url) {
  // The shell's handler for URLs, without a shell: no character of the URL is interpreted
  // by cmd.exe. The system folder is named in full so PATH cannot change the program.
  wchar_t sys[MAX_PATH] = {};
  UINT n = ::GetSystemDirectoryW(sys, MAX_PATH);
  std::string rundll = n ? win::Uzky(std::wstring_view(sys, n)) + "\\rundll32.exe" : "rundll32.exe";
  return SpustiOdpojene({rundll, "url.dll,FileProtocolHandler", std::string(url)});
}

namespace {

// A text of the record's string table in the language it lists first (else US English,
// the one Chromium's builds carry), empty when there is none.
std::string TextZaznamu(const std::vector<unsigned char>& zaznam, const wchar_t* kluc) {
  void* p = nullptr;
  UINT n = 0;
  std::vector<std::wstring> jazyky;
  if (::VerQueryValueW(zaznam.data(), L"\\VarFileInfo\\Translation", &p, &n) && n >= 2 * sizeof(WORD)) {
    WORD jazyk[2];
    std::memcpy(jazyk, p, sizeof jazyk);
    jazyky.push_back(win::Siroky(Sprintf("%04x%04x", jazyk[0], jazyk[1])));
  }
  jazyky.emplace_back(L"040904b0");
  for (const auto& j : jazyky) {
    const std::wstring cesta = L"\\StringFileInfo\\" + j + L"\\" + kluc;
    if (::VerQueryValueW(zaznam.data(), cesta.c_str(), &p, &n) && n > 0) {
      // n counts the characters with the final zero, which a careless record may lack.
      const auto* t = static_cast<const wchar_t*>(p);
      std::wstring_view w(t, n);
      w = w.substr(0, w.find(L'\0'));
      return win::Uzky(w);
    }
  }
  return {};
}

}  // namespace

Vysledok<ZaznamVerzie> VerziaZoSuboru(const fs::path& program) {
  const std::wstring w = program.wstring();
  const std::string meno = TextCesty(program);
  DWORD nic = 0;
  const DWORD velkost = ::GetFileVersionInfoSizeW(w.c_str(), &nic);
  if (velkost == 0) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_RESOURCE_DATA_NOT_FOUND || e == ERROR_RESOURCE_TYPE_NOT_FOUND || e == ERROR_RESOURCE_NAME_NOT_FOUND) {
      return Zle(Errorf("version of %s: the file has no version record", meno));
    }
    return Zle(Errorf("version of %s: %s", meno, win::TextChybyWin(e)));
  }
  // A record's length is a 16-bit field; anything larger is not one.
  if (velkost > (1u << 20)) return Zle(Errorf("version of %s: a record of %d bytes", meno, velkost));
  std::vector<unsigned char> zaznam(velkost);
  if (!::GetFileVersionInfoW(w.c_str(), 0, velkost, zaznam.data())) {
    return Zle(Errorf("version of %s: %s", meno, win::TextChybyWin(::GetLastError())));
  }
  ZaznamVerzie z;
  z.produkt = TextZaznamu(zaznam, L"ProductName");
  void* p = nullptr;
  UINT n = 0;
  if (::VerQueryValueW(zaznam.data(), L"\\", &p, &n) && n >= sizeof(VS_FIXEDFILEINFO)) {
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, p, sizeof f);
    if (f.dwSignature == 0xFEEF04BD) {
      z.verzia = Sprintf("%d.%d.%d.%d", HIWORD(f.dwProductVersionMS), LOWORD(f.dwProductVersionMS),
                         HIWORD(f.dwProductVersionLS), LOWORD(f.dwProductVersionLS));
    }
  }
  if (z.verzia.empty()) z.verzia = TextZaznamu(zaznam, L"ProductVersion");
  if (z.verzia.empty()) return Zle(Errorf("version of %s: the record has no version", meno));
  return z;
}

// --- Rura ---

void Rura::Zavri() {
  if (fd_ != -1) ::CloseHandle(win::ZCisla(std::exchange(fd_, -1)));
}

Vysledok<size_t> Rura::Citaj(std::span<char> buf, std::optional<std::chrono::milliseconds> cakanie) {
  if (fd_ == -1) return Zle(Errorf("read |0: %s", TextChyby(EBADF)));
  HANDLE h = win::ZCisla(fd_);
  if (cakanie) {
    // An anonymous pipe cannot be waited on: it is looked into, at growing intervals.
    const auto koniec = std::chrono::steady_clock::now() + *cakanie;
    DWORD interval = 1;
    for (;;) {
      DWORD k_dispozicii = 0;
      if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &k_dispozicii, nullptr)) break;  // closed: ReadFile says so
      if (k_dispozicii > 0) break;
      if (std::chrono::steady_clock::now() >= koniec) {
        return Zle(Error::Wrap("read |0: " + ErrCasRury.Text(), ErrCasRury));
      }
      ::Sleep(interval);
      interval = std::min<DWORD>(interval * 2, 20);
    }
  }
  DWORD n = 0;
  const DWORD kus = static_cast<DWORD>(std::min<size_t>(buf.size(), DWORD{1} << 30));
  if (!::ReadFile(h, buf.data(), kus, &n, nullptr)) {
    DWORD e = ::GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return size_t{0};
    return Zle(Errorf("read |0: %s", win::TextChybyWin(e)));
  }
  return static_cast<size_t>(n);
}

Error Rura::Pis(std::string_view data) {
  if (fd_ == -1) return Errorf("write |1: %s", TextChyby(EBADF));
  HANDLE h = win::ZCisla(fd_);
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD kus = static_cast<DWORD>(std::min<size_t>(data.size(), DWORD{1} << 30));
    if (!::WriteFile(h, data.data(), kus, &n, nullptr)) return Errorf("write |1: %s", win::TextChybyWin(::GetLastError()));
    data.remove_prefix(n);
  }
  return {};
}

// --- Proces ---

std::string StavProcesu::Text() const {
  if (signal == 0) return Sprintf("exit status %d", kod);
  if (signal == kSigKill) return "signal: killed";
  return Sprintf("signal: %d", signal);
}

Proces::~Proces() {
  if (pid_ <= 0) return;
  (void)Zabi();
  (void)Pockaj();
  std::lock_guard l(DetiMu());
  if (auto it = Deti().find(pid_); it != Deti().end()) {
    ::CloseHandle(it->second.h);
    if (it->second.skupina) ::CloseHandle(it->second.skupina);
    Deti().erase(it);
  }
}

Vysledok<Proces> Proces::Spusti(const PrikazProcesu& p) {
  if (p.argv.empty()) return Zle(Error::New("exec: no command"));
  auto cesta = NajdiProgram(p.argv[0]);
  if (!cesta) return Zle(cesta.error());
  const std::string program = TextCesty(*cesta);
  if (p.pouzivatel) return Zle(Errorf("fork/exec %s: running as another user is not supported on Windows", program));
  if (p.dalsie_rury.size() > kNajviacDeskriptorov - 3) {
    return Zle(Errorf("fork/exec %s: %d extra pipes, at most %d", program, p.dalsie_rury.size(), kNajviacDeskriptorov - 3));
  }
  auto riadok = PrikazovyRiadok(p.argv, program);
  if (!riadok) return Zle(riadok.error());
  Prudy prudy;
  if (Error e = prudy.Priprav(p.vstup, p.vystup, p.chyby, p.dalsie_rury)) return Zle(e);
  std::optional<std::wstring> prostredie;
  if (p.prostredie) prostredie = BlokProstredia(*p.prostredie);
  auto pi = Vytvor(program, *riadok, prudy, 0, prostredie ? &*prostredie : nullptr);
  if (!pi) return Zle(pi.error());
  prudy.ZavriDietatove();
  auto zlyhanie = [&](const char* co, DWORD e) {
    ::TerminateProcess(pi->hProcess, 1);
    ::WaitForSingleObject(pi->hProcess, INFINITE);
    ::CloseHandle(pi->hThread);
    ::CloseHandle(pi->hProcess);
    return Zle(Errorf("fork/exec %s: %s: %s", program, co, win::TextChybyWin(e)));
  };
  if (p.zomri_s_rodicom) {
    HANDLE job = Job();
    if (!job || !::AssignProcessToJobObject(job, pi->hProcess)) return zlyhanie("job object", ::GetLastError());
  }
  // The group's counterpart: a job of the child's own, which its own children join, so
  // that Zabi ends them all.
  HANDLE skupina = nullptr;
  if (p.vlastna_skupina) {
    skupina = NovyJob();
    if (!skupina || !::AssignProcessToJobObject(skupina, pi->hProcess)) {
      const DWORD e = ::GetLastError();
      if (skupina) ::CloseHandle(skupina);
      return zlyhanie("job object", e);
    }
  }
  ::ResumeThread(pi->hThread);
  ::CloseHandle(pi->hThread);
  const int pid = static_cast<int>(pi->dwProcessId);
  {
    std::lock_guard l(DetiMu());
    Deti()[pid] = Dieta{pi->hProcess, false, skupina};
  }
  int nase[3];
  for (int i = 0; i < 3; ++i) nase[i] = prudy.nase[i] ? win::NaCislo(std::exchange(prudy.nase[i], nullptr)) : -1;
  std::vector<int> dalsie;
  for (HANDLE& h : prudy.dalsie_nase) dalsie.push_back(win::NaCislo(std::exchange(h, nullptr)));
  return Proces(pid, nase, dalsie, skupina != nullptr);
}

Vysledok<Proces> Proces::Rozdvoj(const std::function<int()>&, const PrikazProcesu&) {
  return Zle(Error::New("fork: a copy of the process is not supported on Windows"));
}

Vysledok<StavProcesu> Proces::Pockaj() {
  {
    std::lock_guard l(mu_);
    if (stav_) return *stav_;
  }
  HANDLE h = HandleDietata(pid_);
  if (!h) return Zle(Errorf("wait: %s", TextChyby(ECHILD)));
  if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return Zle(Errorf("wait: %s", win::TextChybyWin(::GetLastError())));
  DWORD kod = 0;
  ::GetExitCodeProcess(h, &kod);
  std::lock_guard l(mu_);
  if (stav_) return *stav_;
  StavProcesu stav;
  bool zabite = false;
  {
    std::lock_guard d(DetiMu());
    if (auto it = Deti().find(pid_); it != Deti().end()) zabite = it->second.zabite;
  }
  if (zabite) {
    stav.signal = kSigKill;
  } else {
    stav.kod = static_cast<int>(kod);
  }
  stav_ = stav;
  return stav;
}

Error Proces::Zabi() {
  std::lock_guard l(mu_);
  if (stav_ || pid_ <= 0) return {};
  HANDLE h = HandleDietata(pid_);
  if (!h || ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return {};
  HANDLE skupina = nullptr;
  {
    std::lock_guard d(DetiMu());
    Deti()[pid_].zabite = true;
    skupina = Deti()[pid_].skupina;
  }
  if (skupina && ::TerminateJobObject(skupina, 1)) return {};
  if (!::TerminateProcess(h, 1)) {
    const DWORD e = ::GetLastError();
    // Already ending: nothing left to kill.
    if (::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return {};
    return Errorf("kill: %s", win::TextChybyWin(e));
  }
  return {};
}

}  // namespace zaklad
