// What the program needs from the operating system, behind one portable interface in the
// manner of LevelDB's Env: files read at an offset and files written through a temporary
// name (platforma_subory.hpp), child processes and detached programs
// (platforma_procesy.hpp), the user's folders, shared modules loaded at run time, random
// bytes, interface addresses, the host name and reverse look-ups, memory hints, and the
// appending outputs and local time the loggers write with. This is the header callers
// include; no system header appears in it.
// Each concern has its own <concern>_<system>.cpp beside it (docs/platform.md).
//
// Nothing here throws. Every function may be called from any thread; those that read the
// environment (the folders, the PATH look-up) must not run while it is being changed.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma_procesy.hpp"
#include "internal/zaklad/platforma_subory.hpp"

namespace zaklad {

// --- Folders. An empty path means the folder is not known. ---

// Where settings, the plugin file and profiles live: $LOCALAPPDATA when set and not
// empty, else $XDG_DATA_HOME (when absolute), else $HOME/.local/share; empty only when
// none of them is set. The folder need not exist yet (a new account has no
// ~/.local/share): whoever keeps files there creates it with its parents.
std::filesystem::path AdresarLokalnychDat();
// $APPDATA; empty when unset.
std::filesystem::path AdresarAplikacnychDat();
// $XDG_CACHE_HOME, else $HOME/.cache; empty without either.
std::filesystem::path AdresarCache();
// $TMPDIR, else /tmp.
std::filesystem::path DocasnyAdresar();
// The user's download folder: XDG_DOWNLOAD_DIR from user-dirs.dirs in $XDG_CONFIG_HOME
// (else $HOME/.config), else $HOME/Downloads when it exists, else DocasnyAdresar().
std::filesystem::path AdresarStiahnutych();

// Where installed programs live, for finding one that need not be on PATH: Windows'
// folders of programs for every user and the user's own, which per-user installers use.
// Each is %ProgramFiles%, %ProgramFiles(x86)% and %LOCALAPPDATA% when set to an absolute
// path, else the system's known folder. All empty where the system has no such folders
// (Linux: programs are found on PATH).
struct AdresareProgramov {
  std::filesystem::path programy;     // C:\Program Files
  std::filesystem::path programy32;   // C:\Program Files (x86): 32-bit programs
  std::filesystem::path pouzivatela;  // C:\Users\<name>\AppData\Local
};
AdresareProgramov AdresareNaProgramy();

// --- Paths and text. ---

// The program's texts are UTF-8; a std::filesystem::path made from a std::string, and its
// string(), take the system's narrow encoding instead, which on Windows is the ANSI code
// page and mangles every name outside it ("Čerešne.gvp"). Code that turns text into a path
// or a path into text goes through these; on Linux they are the plain conversions.
std::filesystem::path CestaZTextu(std::string_view utf8);
std::string TextCesty(const std::filesystem::path& cesta);
// The text of the path `adresar` with `meno` joined on (both UTF-8; as fs::path's "/").
std::string SpojCestu(std::string_view adresar, std::string_view meno);
// TextCesty with '/' between the parts on every system (names kept in a container).
std::string GenerickyTextCesty(const std::filesystem::path& cesta);

// --- The environment. ---

// The arguments the program was started with, after its own name, as UTF-8: on Linux
// argv as it is; on Windows from the system's wide command line, since main's argv is in
// the ANSI code page, which mangles a job's path such as C:\Users\Ján\Úlohy\Žilina.gvc.
std::vector<std::string> ArgumentyProgramu(int argc, char** argv);

// Sets the variable for the rest of the process and every program it starts. Not while
// other threads read the environment.
Error NastavPremennu(std::string_view meno, std::string_view hodnota);

// --- Programs. ---

// The path of the running executable as the system records it (links resolved).
Vysledok<std::filesystem::path> CestaProgramu();

// Where a program of this name would be started from: a name with a '/' is taken as it
// is, any other is looked up on PATH. Errors read like Go's os/exec:
// exec: "xdg-open": executable file not found in $PATH
Vysledok<std::filesystem::path> NajdiProgram(std::string_view meno);

// What a program file says of itself in the version record the system keeps in
// executables (Windows' version resource).
struct ZaznamVerzie {
  std::string produkt;  // "Microsoft Edge"; empty when the record names none
  std::string verzia;   // "120.0.2210.91"
};
// ErrBezZaznamovVerzie where the system's executables carry no such record (Linux: only
// the program itself can tell); another error when this file has none or is unreadable.
extern const Error ErrBezZaznamovVerzie;
Vysledok<ZaznamVerzie> VerziaZoSuboru(const std::filesystem::path& program);

// Starts argv[0] (looked up with NajdiProgram) with the arguments argv[1..], detached:
// not awaited and never left as a zombie, in a session of its own, with standard input,
// output and error on the null device and none of our other descriptors. The error is
// only that of starting it; what the program does afterwards is not reported. On Linux
// this forks twice and waits only for the short-lived middle process.
Error SpustiOdpojene(const std::vector<std::string>& argv);

// Opens url in the user's browser (xdg-open on Linux) through SpustiOdpojene.
Error OtvorVPrehliadaci(std::string_view url);

// --- Shared modules of our own, loaded at run time. ---

// A symbol the module does not export (compare with Is()).
extern const Error ErrChybaSymbol;

// A shared module opened from a path (no search: the caller names the file), with all its
// references resolved at once so a broken module fails here rather than at a later call.
// Parts of the program that pull in large libraries (the GUI) live in such modules, so a
// program that never needs them never maps them. Once loaded, a module stays mapped until
// the program ends even after the object is gone: libraries like GTK register handlers and
// types that outlive any one use, and unmapping them under those would crash at exit.
class Modul {
 public:
  static Vysledok<Modul> Nacitaj(const std::filesystem::path& cesta);

  Modul(Modul&& m) noexcept : handle_(m.handle_), cesta_(std::move(m.cesta_)) { m.handle_ = nullptr; }
  Modul& operator=(Modul&& m) noexcept;
  Modul(const Modul&) = delete;
  Modul& operator=(const Modul&) = delete;
  ~Modul();

  // The address of the exported symbol; ErrChybaSymbol (with the module's path and the
  // name) when it is not there.
  Vysledok<void*> Symbol(std::string_view meno) const;

  // The exported C function of the signature F, e.g. Funkcia<int(const char*)>("gv_x").
  // The signature is the caller's promise: nothing checks it.
  template <class F>
  Vysledok<F*> Funkcia(std::string_view meno) const {
    auto s = Symbol(meno);
    if (!s) return Zle(s.error());
    return reinterpret_cast<F*>(*s);
  }

  const std::filesystem::path& Cesta() const { return cesta_; }

 private:
  Modul(void* handle, std::filesystem::path cesta) : handle_(handle), cesta_(std::move(cesta)) {}
  void* handle_ = nullptr;
  std::filesystem::path cesta_;
};

// --- Random bytes and memory. ---

// Fills buf from the system's cryptographic random source, or fails with its error.
Error NahodneBajty(std::span<unsigned char> buf);

// Asks the system to back [p, p + n) with memory now, in one call, rather than one page
// fault at a time as a decoder writes it. Only a hint: ignored where unsupported.
void PripravNaZapis(char* p, size_t n);

// --- Network. ---

// Addresses of all interfaces, IPv4 and IPv6, in the order the system lists them, in Go's
// text form (dotted IPv4, compressed IPv6, IPv4-mapped shown as IPv4; no zone, no
// prefix). Empty when they cannot be listed.
std::vector<std::string> AdresyRozhrani();
// The same without loopback and link-local unicast addresses (169.254/16, fe80::/10).
std::vector<std::string> VonkajsieAdresyRozhrani();

// The machine's host name.
Vysledok<std::string> MenoPocitaca();

// A reverse look-up of one address: its names (without a trailing dot), or an error.
using ReverznyDotaz = std::function<Vysledok<std::vector<std::string>>(const std::string& adresa)>;

// The names of the addresses, address by address in order; failed look-ups add nothing.
// Returns within `limit` even when the resolver hangs: look-ups run on their own threads,
// answers that come later are dropped, and a thread still blocked keeps shared ownership
// of what it uses, so it may safely finish at any later time.
std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit);
// The same with the look-up given. It may still be running after ReverzneMena has
// returned, so it must own (or share) everything it uses.
std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit,
                                      ReverznyDotaz dotaz);

// --- Outputs and time for the loggers. ---

// A file or stream that every Zapis appends to. Not synchronised: the owner serialises
// calls. Closed when destroyed.
class Vystup {
 public:
  virtual ~Vystup() = default;
  // Writes all of data (continuing after short writes); false when the system refused.
  virtual bool Zapis(std::string_view data) = 0;
};

// Standard error; not closed when destroyed.
std::unique_ptr<Vystup> StandardnyChybovyVystup();
// Opens the file for appending, creating it (rw-r--r--) when missing.
Vysledok<std::unique_ptr<Vystup>> OtvorNaPripajanie(const std::filesystem::path& cesta);

// The calendar time of t in the system's local time zone.
std::tm LokalnyCas(std::chrono::system_clock::time_point t);

}  // namespace zaklad
