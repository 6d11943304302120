// Folders on Windows: the user's known folders, and making folders.

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cerrno>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

fs::path ZnamyAdresar(REFKNOWNFOLDERID id) {
  wchar_t* cesta = nullptr;
  fs::path out;
  // KF_FLAG_DONT_VERIFY gives the path even when the folder does not exist, so a caller that needs
  // a real folder checks it. The buffer has to be freed after a failure too, and CoTaskMemFree
  // accepts null.
  if (::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &cesta) == S_OK && cesta) out = cesta;
  ::CoTaskMemFree(cesta);
  return out;
}

fs::path ZPremennej(const wchar_t* meno) {
  auto v = win::Premenna(meno);
  // The empty path tells the callers to go on to their next choice.
  if (v.empty()) return {};
  return fs::path(win::Siroky(v));
}

// The variable when it holds an absolute path (a relative one would make whatever is found
// under it depend on the current folder), else the known folder.
fs::path AbsolutnyAleboZnamy(const wchar_t* meno, REFKNOWNFOLDERID id) {
  // An empty path is not absolute, so a missing variable ends at the known folder as well. Neither
  // is C:x, which has no root folder, nor \x, which has no drive.
  if (auto v = ZPremennej(meno); v.is_absolute()) return v;
  return ZnamyAdresar(id);
}

bool JeAdresar(const std::wstring& c) {
  DWORD a = ::GetFileAttributesW(c.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit among them, so it must be ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool JeOddelovac(char c) { return c == '/' || c == '\\'; }

// "C:", "C:\", "\" or a share's root "\\server\share": nothing to make above these.
bool JeKoren(std::string_view c) {
  if (c.empty()) return true;
  // Three characters are a root only with a separator at the end; C:a names something in the
  // drive's current folder.
  if (c.size() <= 3 && c.size() >= 2 && c[1] == ':') return c.size() == 2 || JeOddelovac(c[2]);
  if (c.size() == 1 && JeOddelovac(c[0])) return true;
  if (c.size() > 2 && JeOddelovac(c[0]) && JeOddelovac(c[1])) {
    // Counts the separators after the leading pair that have something behind them. \\server\share
    // has one and is a root, with or without a closing separator; \\server\share\a has two and is
    // not.
    size_t casti = 0;
    for (size_t i = 2; i < c.size(); ++i) {
      if (JeOddelovac(c[i]) && i + 1 < c.size()) ++casti;
    }
    return casti < 2;
  }
  return false;
}

}  // namespace

fs::path AdresarLokalnychDat() {
  if (auto v = ZPremennej(L"LOCALAPPDATA"); !v.empty()) return v;
  return ZnamyAdresar(FOLDERID_LocalAppData);
}

fs::path AdresarAplikacnychDat() {
  if (auto v = ZPremennej(L"APPDATA"); !v.empty()) return v;
  return ZnamyAdresar(FOLDERID_RoamingAppData);
}

AdresareProgramov AdresareNaProgramy() {
  // These three paths must be absolute when they come from a variable, which AdresarLokalnychDat
  // does not ask for LOCALAPPDATA.
  return {.programy = AbsolutnyAleboZnamy(L"ProgramFiles", FOLDERID_ProgramFiles),
          .programy32 = AbsolutnyAleboZnamy(L"ProgramFiles(x86)", FOLDERID_ProgramFilesX86),
          .pouzivatela = AbsolutnyAleboZnamy(L"LOCALAPPDATA", FOLDERID_LocalAppData)};
}

// Windows keeps caches among the local application data.
fs::path AdresarCache() { return AdresarLokalnychDat(); }

fs::path DocasnyAdresar() {
  wchar_t buf[MAX_PATH + 2] = {};
  DWORD n = ::GetTempPathW(static_cast<DWORD>(std::size(buf)), buf);
  // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; both end
  // at the fixed folder.
  if (n == 0 || n >= std::size(buf)) return fs::path(L"C:\\Windows\\Temp");
  std::wstring s(buf, n);
  while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  return fs::path(s);
}

fs::path AdresarStiahnutych() {
  // The known folder comes back unverified, so it is used only when it exists.
  if (auto d = ZnamyAdresar(FOLDERID_Downloads); !d.empty() && JeAdresar(d.wstring())) return d;
  if (auto h = ZPremennej(L"USERPROFILE"); !h.empty()) {
    fs::path d = h / "Downloads";
    if (JeAdresar(d.wstring())) return d;
  }
  return DocasnyAdresar();
}

Error VytvorAdresare(const std::string& cesta, unsigned prava) {
  (void)prava;  // folders take their access from the parent's on Windows
  if (Error e = OverCestu("mkdir", cesta)) return e;
  const std::wstring w = win::Siroky(cesta);
  if (DWORD a = ::GetFileAttributesW(w.c_str()); a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Errorf("mkdir %s: %s", cesta, TextChyby(ENOTDIR));
  }
  std::string_view rodic(cesta);
  while (rodic.size() > 1 && JeOddelovac(rodic.back())) rodic.remove_suffix(1);
  // Parents are made first: for C:\a\b the call for C:\a comes before b is made. The parent of
  // C:\a is C:, a root, so nothing is tried above it.
  if (size_t lomka = rodic.find_last_of("/\\"); lomka != std::string_view::npos && lomka > 0) {
    std::string_view r = rodic.substr(0, lomka);
    if (!JeKoren(r) && !JeKoren(rodic.substr(0, lomka + 1))) {
      if (Error e = VytvorAdresare(std::string(r), prava)) return e;
    }
  }
  if (!::CreateDirectoryW(w.c_str(), nullptr)) {
    // Read before JeAdresar, whose own system call may replace the last error.
    DWORD e = ::GetLastError();
    // Made meanwhile by another thread or program: what was wanted exists.
    if (JeAdresar(w)) return {};
    return Errorf("mkdir %s: %s", cesta, win::TextChybyWin(e));
  }
  return {};
}

Vysledok<std::string> VytvorDocasnyAdresar(std::string_view predpona, const std::string& v) {
  const fs::path zaklad = v.empty() ? DocasnyAdresar() : CestaZTextu(v);
  std::string cesta;
  // CreateDirectoryW fails on a name already in use, so success means that this call made the
  // folder. Only a taken name leads to another random number; any other error ends the search at
  // once.
  for (int pokus = 0; pokus < 10000; ++pokus) {
    uint32_t cislo = 0;
    if (Error e = NahodneBajty({reinterpret_cast<unsigned char*>(&cislo), sizeof cislo})) return Zle(e);
    cesta = TextCesty(zaklad / CestaZTextu(std::string(predpona) + "-" + std::to_string(cislo)));
    if (Error e = OverCestu("mkdirtemp", cesta)) return Zle(e);
    if (::CreateDirectoryW(win::Siroky(cesta).c_str(), nullptr)) return cesta;
    if (DWORD e = ::GetLastError(); e != ERROR_ALREADY_EXISTS) {
      return Zle(Errorf("mkdirtemp %s: %s", cesta, win::TextChybyWin(e)));
    }
  }
  // All the tries met taken names; the message names the last one.
  return Zle(Errorf("mkdirtemp %s: %s", cesta, TextChyby(EEXIST)));
}

}  // namespace zaklad
