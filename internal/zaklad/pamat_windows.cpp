// Memory hints on Windows: PrefetchVirtualMemory brings a range in with one call.
//
// A memory file: Windows has no anonymous file that ReadFile could read at an offset (a
// section object is only mapped), so it is a temporary file that the cache manager keeps
// in memory (FILE_ATTRIBUTE_TEMPORARY), opened by us alone (no sharing: nobody can change
// it) and deleted by the system when its last handle closes, also when the program dies.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

void PripravNaZapis(char* p, size_t n) {
  if (n == 0) return;
  WIN32_MEMORY_RANGE_ENTRY rozsah{p, n};
  ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &rozsah, 0);
}

Vysledok<Subor> Subor::VPamati(const std::string& nazov, std::span<const std::string_view> kusy) {
  auto chyba = [&](const char* volanie, DWORD kod) {
    return Errorf("%s %s: %s", volanie, nazov, win::TextChybyWin(kod));
  };
  wchar_t docasny[MAX_PATH + 1];
  const DWORD d = ::GetTempPathW(MAX_PATH + 1, docasny);
  if (d == 0 || d > MAX_PATH) return Zle(chyba("open", ::GetLastError()));
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int pokus = 0; pokus < 100 && h == INVALID_HANDLE_VALUE; ++pokus) {
    uint64_t cislo = 0;
    if (Error e = NahodneBajty({reinterpret_cast<unsigned char*>(&cislo), sizeof cislo})) return Zle(e);
    const std::wstring cesta = std::wstring(docasny, d) + win::Siroky(nazov + "-" + std::to_string(cislo) + ".tmp");
    h = ::CreateFileW(cesta.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (DWORD e = ::GetLastError(); e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return Zle(chyba("open", e));
    }
  }
  if (h == INVALID_HANDLE_VALUE) return Zle(chyba("open", ERROR_FILE_EXISTS));
  // From here on the Subor owns the handle: every failure below closes (and so deletes) it.
  Subor s(win::NaCislo(h), nazov, 0, std::chrono::system_clock::now());
  int64_t spolu = 0;
  for (std::string_view k : kusy) spolu += static_cast<int64_t>(k.size());
  // The whole size first, so that a full disk shows here and not as a short file.
  if (spolu > 0) {
    LARGE_INTEGER v{};
    v.QuadPart = spolu;
    if (!::SetFilePointerEx(h, v, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return Zle(chyba("truncate", ::GetLastError()));
  }
  int64_t pos = 0;
  for (std::string_view k : kusy) {
    while (!k.empty()) {
      OVERLAPPED o{};
      o.Offset = static_cast<DWORD>(static_cast<uint64_t>(pos));
      o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(pos) >> 32);
      DWORD n = 0;
      const DWORD kus = static_cast<DWORD>(std::min<size_t>(k.size(), DWORD{1} << 30));
      if (!::WriteFile(h, k.data(), kus, &n, &o)) return Zle(chyba("write", ::GetLastError()));
      if (n == 0) return Zle(chyba("write", ERROR_DISK_FULL));
      k.remove_prefix(n);
      pos += n;
    }
  }
  s.velkost_ = spolu;
  return s;
}

}  // namespace zaklad
