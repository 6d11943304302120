#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace zaklad {

std::string TextChyby(int errnum) {
  std::string s = std::strerror(errnum);
  // The C library capitalises its messages; ours are lower case like the rest of the text.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
  return s;
}

Vysledok<Subor> Subor::Otvor(const std::string& cesta) {
  int fd = ::open(cesta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Zle(Errorf("open %s: %s", cesta, TextChyby(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Zle(Errorf("stat %s: %s", cesta, TextChyby(e)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Zle(Errorf("open %s: nie je to súbor", cesta));
  }
  auto zmena = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return Subor(fd, st.st_size, zmena);
}

Subor& Subor::operator=(Subor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    velkost_ = o.velkost_;
    zmena_ = o.zmena_;
    o.fd_ = -1;
  }
  return *this;
}

Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava) {
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, prava);
  if (fd < 0) return Errorf("open %s: %s", cesta, TextChyby(errno));
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return Errorf("write %s: %s", cesta, TextChyby(e));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return Errorf("close %s: %s", cesta, TextChyby(errno));
  return {};
}

Vysledok<std::string> CitajSubor(const std::string& cesta) {
  auto s = Subor::Otvor(cesta);
  if (!s) return Zle(s.error());
  std::string out;
  out.resize(static_cast<size_t>(s->Velkost()));
  size_t mam = 0;
  for (;;) {
    if (mam == out.size()) out.resize(out.size() + 4096);
    ssize_t n = ::read(s->fd(), out.data() + mam, out.size() - mam);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Zle(Errorf("read %s: %s", cesta, TextChyby(errno)));
    if (n == 0) break;
    mam += static_cast<size_t>(n);
  }
  out.resize(mam);
  return out;
}

Subor::~Subor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zaklad
