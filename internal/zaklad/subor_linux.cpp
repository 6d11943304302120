/*
 * Opens, reads, writes and renames files and makes folders through direct Linux system calls. A
 * path is checked for a NUL byte before the system sees it, and a failure comes back as an Error
 * naming the operation and the path. CitajSubor reads through Subor::Otvor, whose result owns the
 * descriptor and closes it when destroyed; ZapisSubor opens and closes its own. An errno value is
 * saved where a later call could overwrite it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace zaklad {

const Error ErrNeplatnaCesta = Error::New("cesta obsahuje znak NUL");

bool JePlatnaCesta(std::string_view cesta) { return cesta.find('\0') == std::string_view::npos; }

Error OverCestu(std::string_view op, std::string_view cesta) {
  if (JePlatnaCesta(cesta)) return {};
  return Errorf("%s %q: %w", op, cesta, ErrNeplatnaCesta);
}

std::string TextChyby(int errnum) {
  std::string s = std::strerror(errnum);
  // The C library capitalises its messages; ours are lower case like the rest of the text.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
  return s;
}

Vysledok<Subor> Subor::Otvor(const std::string& cesta) {
  if (Error e = OverCestu("open", cesta)) return Zle(e);
  int fd = ::open(cesta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Zle(Errorf("open %s: %s", cesta, TextChyby(errno)));
  struct stat st {};
  // The check is made on the descriptor, so it concerns the very file that was opened even if the
  // path is replaced meanwhile.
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
    // The file held so far is closed first, or its descriptor would leak; the self-assignment test
    // keeps this from closing the one being moved.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    velkost_ = o.velkost_;
    zmena_ = o.zmena_;
    o.fd_ = -1;
  }
  return *this;
}

Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava) {
  if (Error e = OverCestu("open", cesta)) return e;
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
    // write may take only part: of 10000 bytes, 4096 taken leave 5904 for the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close.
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
    // The size is only a starting guess. A 10-byte file fills its buffer, which grows to 4106 so
    // that the next read can tell the end from more data; a read into no space would return 0
    // either way.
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

namespace {

bool JeAdresar(const std::string& cesta) {
  struct stat st {};
  return ::stat(cesta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Error VytvorAdresare(const std::string& cesta, unsigned prava) {
  if (Error e = OverCestu("mkdir", cesta)) return e;
  struct stat st {};
  if (::stat(cesta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", cesta, TextChyby(ENOTDIR));
  }
  std::string_view rodic(cesta);
  while (rodic.size() > 1 && rodic.back() == '/') rodic.remove_suffix(1);
  // Parents come first: "/a/b/c/" loses its last slash and recurses with "/a/b", then "/a". There
  // the slash is at 0, so the root is not tried.
  if (size_t lomka = rodic.rfind('/'); lomka != std::string_view::npos && lomka > 0) {
    if (Error e = VytvorAdresare(std::string(rodic.substr(0, lomka)), prava)) return e;
  }
  if (::mkdir(cesta.c_str(), static_cast<mode_t>(prava)) != 0) {
    // JeAdresar calls stat, which may overwrite errno.
    int e = errno;
    // Made meanwhile by another thread or program: what was wanted exists.
    if (JeAdresar(cesta)) return {};
    return Errorf("mkdir %s: %s", cesta, TextChyby(e));
  }
  return {};
}

Error Premenuj(const std::string& z, const std::string& na) {
  if (!JePlatnaCesta(z) || !JePlatnaCesta(na)) return Errorf("rename %q %q: %w", z, na, ErrNeplatnaCesta);
  if (::rename(z.c_str(), na.c_str()) != 0) return Errorf("rename %s %s: %s", z, na, TextChyby(errno));
  return {};
}

}  // namespace zaklad
