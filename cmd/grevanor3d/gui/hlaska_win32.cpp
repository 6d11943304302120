// The fatal-error message as a Windows message box, in the GUI module as on Linux.
#include <windows.h>

#include <string>

#include "cmd/grevanor3d/gui/gui.hpp"

namespace {

std::wstring Siroky(const char* s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

}  // namespace

// 1 when the box was shown and closed, 0 when there is no interactive desktop to show it
// on (a service, a headless session): the caller then writes to standard error.
extern "C" GV_GUI_EXPORT int gv_ukaz_hlasku(const char* titulok, const char* text) {
  HWINSTA stanica = ::GetProcessWindowStation();
  USEROBJECTFLAGS priznaky{};
  DWORD n = 0;
  if (!stanica || !::GetUserObjectInformationW(stanica, UOI_FLAGS, &priznaky, sizeof priznaky, &n) ||
      !(priznaky.dwFlags & WSF_VISIBLE)) {
    return 0;
  }
  const int r = ::MessageBoxW(nullptr, Siroky(text).c_str(), Siroky(titulok).c_str(),
                              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  return r == 0 ? 0 : 1;
}
