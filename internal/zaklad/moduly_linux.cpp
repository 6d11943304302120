// Shared modules through the dynamic loader.
#include <dlfcn.h>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

namespace fs = std::filesystem;

const Error ErrChybaSymbol = Error::New("symbol not found");

namespace {

// The loader's message for the last failed call on this thread (glibc keeps one per thread).
std::string textZavadzaca() {
  const char* e = ::dlerror();
  return e ? std::string(e) : std::string("unknown error");
}

}  // namespace

Vysledok<Modul> Modul::Nacitaj(const fs::path& cesta) {
  // A name without a '/' would be searched for on the library path: only the file named.
  if (cesta.empty()) return Zle(Errorf("load module: empty path"));
  fs::path plna = cesta.is_absolute() ? cesta : fs::absolute(cesta);
  ::dlerror();
  void* h = ::dlopen(plna.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!h) return Zle(Errorf("load module %s: %s", Quote(plna.string()), textZavadzaca()));
  return Modul(h, std::move(plna));
}

Modul& Modul::operator=(Modul&& m) noexcept {
  if (this != &m) {
    if (handle_) ::dlclose(handle_);
    handle_ = m.handle_;
    cesta_ = std::move(m.cesta_);
    m.handle_ = nullptr;
  }
  return *this;
}

Modul::~Modul() {
  if (handle_) ::dlclose(handle_);
}

Vysledok<void*> Modul::Symbol(std::string_view meno) const {
  if (!handle_) return Zle(Errorf("module %s: not loaded", Quote(cesta_.string())));
  std::string m(meno);
  ::dlerror();
  void* s = ::dlsym(handle_, m.c_str());
  // A symbol may have the address null; only dlerror tells a missing one apart.
  if (!s) {
    if (const char* e = ::dlerror())
      return Zle(Errorf("module %s: %s: %w (%s)", Quote(cesta_.string()), m, ErrChybaSymbol, std::string(e)));
  }
  return s;
}

}  // namespace zaklad
