// The file reader on Linux: pread, which keeps no file position, so concurrent reads of
// one descriptor do not disturb each other.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/gvcread/reader_at.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace gvcread {

zaklad::Vysledok<CitacSuboru> CitacSuboru::Otvor(const std::string& cesta) {
  int fd = ::open(cesta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return zaklad::Zle(zaklad::Errorf("open %s: %s", cesta, zaklad::TextChyby(errno)));
  return CitacSuboru(fd, cesta);
}

// The descriptor held here is closed before o's is taken over, and o is left at -1 so that its
// destructor closes nothing. Without the self-check, a move onto itself would close the descriptor
// and then lose it.
CitacSuboru& CitacSuboru::operator=(CitacSuboru&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    cesta_ = std::move(o.cesta_);
    o.fd_ = -1;
  }
  return *this;
}

CitacSuboru::~CitacSuboru() {
  if (fd_ >= 0) ::close(fd_);
}

zaklad::Vysledok<int64_t> CitacSuboru::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return zaklad::Zle(zaklad::Errorf("stat %s: %s", cesta_, zaklad::TextChyby(errno)));
  return static_cast<int64_t>(st.st_size);
}

// Fills the whole of buf or returns an error, since one pread may deliver less than was asked for.
// With a 10-byte buf at off 100, a first read of 4 bytes is followed by one for 6 bytes at 104. An
// empty buf succeeds without a read. On ErrEOF the front of buf may already have been overwritten.
zaklad::Error CitacSuboru::ReadAt(std::span<char> buf, int64_t off) const {
  if (off < 0) return zaklad::Errorf("readat %s: negative offset", cesta_);
  size_t mam = 0;
  while (mam < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + mam, buf.size() - mam, off + static_cast<int64_t>(mam));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return zaklad::Errorf("read %s: %s", cesta_, zaklad::TextChyby(errno));
    if (n == 0) return ErrEOF;
    mam += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace gvcread
