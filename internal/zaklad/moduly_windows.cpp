// Shared modules (DLLs) on Windows. Never unloaded: see Modul in platforma.hpp.

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

namespace fs = std::filesystem;

const Error ErrChybaSymbol = Error::New("symbol not found");

Vysledok<Modul> Modul::Nacitaj(const fs::path& cesta) {
  if (cesta.empty()) return Zle(Errorf("load module: empty path"));
  fs::path plna = cesta.is_absolute() ? cesta : fs::absolute(cesta);
  // A full path with the altered search order: the module's own folder is searched for its
  // dependencies, never the current folder or PATH first.
  HMODULE h = ::LoadLibraryExW(plna.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) return Zle(Errorf("load module %s: %s", Quote(TextCesty(plna)), win::TextChybyWin(::GetLastError())));
  return Modul(reinterpret_cast<void*>(h), std::move(plna));
}

Modul& Modul::operator=(Modul&& m) noexcept {
  if (this != &m) {
    handle_ = m.handle_;
    cesta_ = std::move(m.cesta_);
    m.handle_ = nullptr;
  }
  return *this;
}

Modul::~Modul() = default;

Vysledok<void*> Modul::Symbol(std::string_view meno) const {
  if (!handle_) return Zle(Errorf("module %s: not loaded", Quote(TextCesty(cesta_))));
  std::string m(meno);
  FARPROC s = ::GetProcAddress(reinterpret_cast<HMODULE>(handle_), m.c_str());
  if (!s) {
    return Zle(Errorf("module %s: %s: %w (%s)", Quote(TextCesty(cesta_)), m, ErrChybaSymbol,
                      win::TextChybyWin(::GetLastError())));
  }
  return reinterpret_cast<void*>(s);
}

}  // namespace zaklad
