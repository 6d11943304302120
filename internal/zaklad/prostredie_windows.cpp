// The process's environment on Windows: the C runtime's copy and the system's are kept
// together (_wputenv_s sets both), so that getenv and child processes see the same.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_system.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

std::vector<std::string> ArgumentyProgramu(int argc, char** argv) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!w) {
    for (int i = 1; i < argc && argv; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
  }
  for (int i = 1; i < n; ++i) out.push_back(win::Uzky(w[i]));
  ::LocalFree(w);
  return out;
}

Error NastavPremennuSystemu(const std::string& m, const std::string& h) {
  const std::wstring wm = win::Siroky(m), wh = win::Siroky(h);
  // An empty value would remove the variable in the C runtime; the system keeps it.
  if (::_wputenv_s(wm.c_str(), wh.c_str()) != 0 || !::SetEnvironmentVariableW(wm.c_str(), wh.c_str())) {
    return Errorf("setenv %s: %s", m, win::TextChybyWin(::GetLastError()));
  }
  return {};
}

std::vector<std::string> ProstredieProgramu() {
  std::vector<std::string> out;
  wchar_t* blok = ::GetEnvironmentStringsW();
  if (!blok) return out;
  for (const wchar_t* e = blok; *e; e += std::wcslen(e) + 1) {
    // Entries of the current drives' folders ("=C:=C:\x") are the shell's, not variables.
    if (*e != L'=') out.push_back(win::Uzky(e));
  }
  ::FreeEnvironmentStringsW(blok);
  return out;
}

}  // namespace zaklad
