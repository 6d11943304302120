// The program side of the viewer window: the decisions around it (browser arguments, the
// new-window policy, the old profile's clean-up, the profile folders) and the process-wide
// handle through which other tasks retitle or close the window. The window itself comes
// from the GUI module (okno_modul.hpp); everything here is portable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cmd/grevanor3d/gui/gui.hpp"
#include "internal/zaklad/log.hpp"

namespace grevanor3d {

// The value WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS gets from its current value: the user's
// arguments once each in their order, then the program's, then one --disable-features=
// with the user's features followed by the program's. The PDF engine started later in
// the process reads it.
std::string argumentyWebView2(std::string_view aktualna);
inline constexpr const char* kPremennaArgumentov = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
// Sets that variable from its current value, once per process; later calls do nothing.
// It changes the environment, so the start calls it before any other thread runs.
void nastavArgumentyWebView2();

// What becomes of a window the page asks for.
enum class NoveOkno { Vlastne, Prehliadac, Odmietni };
// Decides a request for `ziadane` made by the page at `stranka`: pages of the page's own
// origin (and about:blank, and blobs made by it) open in a window of ours, other http(s)
// pages in the system browser, anything else (mail, files, other schemes) nowhere.
NoveOkno rozhodniNoveOkno(std::string_view ziadane, std::string_view stranka);

// Where a window of ours opened by a page goes, from the page's features and the work area
// (both in g): without a size 1000 × 700, never larger than the work area; without a
// position where the system puts it; a position above the work area moves down to its top
// (the title bar stays reachable), one wholly beside or below it to its edge.
gv_vlastnosti_okna umiestnenieNovehoOkna(gv_vlastnosti_okna g);

// The process-wide handle of the viewer window. Titles and a close may be asked for before
// the window exists: the newest title waits for it, and a close is remembered for good, so
// a window shown after a close request closes at once. Every method may be called from any
// thread; the functions handed to pripoj must only pass work to the window's thread and
// return, since they run under the handle's lock.
class OknoViewera {
 public:
  void nastavTitulok(const std::string& titulok);
  void pripoj(std::function<void(const std::string&)> titulok, std::function<void()> zavri);
  void odpoj();
  void zatvor();

 private:
  std::mutex mu_;
  std::function<void(const std::string&)> titulok_;
  std::function<void()> zavri_;
  std::string cakajuci_;
  bool zatvorene_ = false;
};
// Created at first use and never freed.
OknoViewera& oknoViewera();

// <local data>/Grevanor/webview2: the window's website data and cache; empty without a
// local data folder (the window then keeps WebKit's own default).
std::filesystem::path adresarWebView2();
// <local data>/Grevanor/webview2_pdf, the temporary folder standing in for local data.
std::filesystem::path adresarPdf();

// Total size of the regular files under the folder; what cannot be read is skipped.
uint64_t velkostPriecinka(const std::filesystem::path& priecinok);

// Removes, once, the profile an older version kept in <aplikacneData>/Grevanor3D.exe. A
// marker in the settings folder records that it has been dealt with; failures are only
// logged, so the next start tries again. True only when the old folder was deleted. Any
// thread; it touches nothing of the window.
bool upratStaryProfilWebView2(const std::filesystem::path& aplikacneData, const std::filesystem::path& nastavenia,
                              zaklad::Logger& log);
inline constexpr const char* kZnackaStarehoProfilu = "stary_profil_webview2_upratany.txt";

// The window log <settings folder>/grevanor3d.log, opened once for the life of the
// process; a logger that discards everything when it cannot be opened.
std::shared_ptr<zaklad::Logger> logExe();

// The program's standard log (standard error) with the window's prefix "okno: ".
std::shared_ptr<zaklad::Logger> logOkna();

}  // namespace grevanor3d
