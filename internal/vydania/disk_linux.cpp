#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/vydania/disk.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace vydania {
namespace {

zaklad::Error chyba(std::string_view op, const std::string& cesta, int e) {
  return zaklad::Errorf("%s %s: %s", op, cesta, zaklad::TextChyby(e));
}

bool jeAdresar(const std::string& cesta) {
  struct stat st {};
  return ::stat(cesta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

zaklad::Error vytvorAdresare(const std::string& cesta) {
  struct stat st {};
  if (::stat(cesta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return chyba("mkdir", cesta, ENOTDIR);
  }
  std::string rodic = cesta;
  while (rodic.size() > 1 && rodic.back() == '/') rodic.pop_back();
  size_t lomka = rodic.rfind('/');
  if (lomka != std::string::npos && lomka > 0) {
    if (zaklad::Error e = vytvorAdresare(rodic.substr(0, lomka))) return e;
  }
  if (::mkdir(cesta.c_str(), 0755) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (jeAdresar(cesta)) return {};
    return chyba("mkdir", cesta, e);
  }
  return {};
}

zaklad::Vysledok<CastSuboru> CastSuboru::Vytvor(std::string cesta) {
  // A FIFO or a device already standing at this name is not taken over: writes to it would
  // block for good (or go elsewhere), and renaming it would install it as the application.
  // O_NONBLOCK keeps the open itself from waiting on one; it is left in place.
  int fd = ::open(cesta.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return zaklad::Zle(chyba("open", cesta, errno));
  struct stat st {};
  zaklad::Error e;
  if (::fstat(fd, &st) != 0) {
    e = chyba("stat", cesta, errno);
  } else if (!S_ISREG(st.st_mode)) {
    e = zaklad::Errorf("open %s: nie je to súbor", cesta);
  } else if (int priznaky = ::fcntl(fd, F_GETFL); priznaky < 0 || ::fcntl(fd, F_SETFL, priznaky & ~O_NONBLOCK) != 0) {
    e = chyba("fcntl", cesta, errno);
  }
  if (e) {
    ::close(fd);
    return zaklad::Zle(std::move(e));
  }
  return CastSuboru(fd, std::move(cesta));
}

CastSuboru::CastSuboru(CastSuboru&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), cesta_(std::exchange(o.cesta_, std::string())) {}

CastSuboru::~CastSuboru() {
  if (fd_ >= 0) ::close(fd_);
  if (!cesta_.empty()) ::unlink(cesta_.c_str());
}

zaklad::Error CastSuboru::Zapis(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return chyba("write", cesta_, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

zaklad::Error CastSuboru::Zavri() {
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return chyba("close", cesta_, errno);
  return {};
}

zaklad::Error CastSuboru::Premenuj(const std::string& ciel) {
  if (::rename(cesta_.c_str(), ciel.c_str()) != 0) {
    return zaklad::Errorf("rename %s %s: %s", cesta_, ciel, zaklad::TextChyby(errno));
  }
  cesta_.clear();
  return {};
}

}  // namespace vydania
