// The tests' pokes at the system on Windows. A named pipe or a socket at a file path,
// a lease and a record of opens have no counterpart a test could make here: those report
// so, and the tests that need them run on Linux only.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad::skusky {

namespace {
Error NieNaWindows(std::string_view co) { return Errorf("%s: not available on Windows", co); }
}  // namespace

Error VytvorRuru(const std::string& cesta) { return NieNaWindows("mkfifo " + cesta); }

Vysledok<SoketovySubor> SoketovySubor::Vytvor(const std::string& cesta) { return Zle(NieNaWindows("bind " + cesta)); }
SoketovySubor::SoketovySubor(SoketovySubor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
SoketovySubor::~SoketovySubor() = default;

Vysledok<Prenajom> Prenajom::Drz(const std::string& cesta) { return Zle(NieNaWindows("lease " + cesta)); }
Prenajom::Prenajom(Prenajom&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
Prenajom::~Prenajom() = default;
Error Prenajom::Uvolni() { return {}; }

Vysledok<SledovacOtvorenia> SledovacOtvorenia::Sleduj(const std::string& cesta) {
  return Zle(NieNaWindows("watch " + cesta));
}
SledovacOtvorenia::SledovacOtvorenia(SledovacOtvorenia&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), videne_(o.videne_) {}
SledovacOtvorenia::~SledovacOtvorenia() = default;
SledovacOtvorenia::Videne SledovacOtvorenia::Cakaj(std::chrono::milliseconds) { return videne_; }

// Both the C runtime's descriptor 2 and the system's standard error handle are moved, so
// that writers through either land in the file.
PresmerovanyChybovyVystup::PresmerovanyChybovyVystup(const std::string& cesta) {
  HANDLE h = ::CreateFileW(win::Siroky(cesta).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return;
  }
  povodny_ = ::_dup(2);
  if (povodny_ >= 0) {
    ::_dup2(fd, 2);
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(2)));
  }
  ::_close(fd);
}

PresmerovanyChybovyVystup::~PresmerovanyChybovyVystup() {
  if (povodny_ < 0) return;
  ::_dup2(povodny_, 2);
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(2)));
  ::_close(povodny_);
}

unsigned NastavMasku(unsigned maska) { return static_cast<unsigned>(::_umask(static_cast<int>(maska))); }

// As Go reads them on Windows: only the read-only attribute, for everyone.
Vysledok<unsigned> Prava(const std::string& cesta) {
  DWORD a = ::GetFileAttributesW(win::Siroky(cesta).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Zle(Errorf("stat %s: %s", cesta, win::TextChybyWin(::GetLastError())));
  unsigned prava = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (a & FILE_ATTRIBUTE_DIRECTORY) prava |= 0111;
  return prava;
}

bool MaPravaPosix() { return false; }
bool MaRuryVSuboroch() { return false; }

}  // namespace zaklad::skusky
