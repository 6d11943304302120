// Storing an uploaded body under a fresh temporary name (the platform part of prijmiSubor).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "internal/viewsrv/vitaj.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace viewsrv {

// O_EXCL makes open fail with EEXIST when the name exists, so claiming a name and creating the
// file are one step; "/a" and "x.gvc" may give "/a/x.gvc.123.part".
zaklad::Vysledok<DocasnyUpload> DocasnyUpload::Vytvor(const std::string& adresar, const std::string& meno) {
  std::random_device nahoda;
  std::string cesta;
  // As os.CreateTemp: a random decimal part, retried while the name is taken.
  for (int pokus = 0; pokus < 10000; ++pokus) {
    cesta = adresar + "/" + meno + "." + std::to_string(nahoda()) + ".part";
    if (zaklad::Error e = zaklad::OverCestu("open", cesta)) return zaklad::Zle(e);
    int fd = ::open(cesta.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return DocasnyUpload(fd, std::move(cesta));
    // Another random name helps only against EEXIST; a different error, such as a missing
    // directory, ends the search at once.
    if (errno != EEXIST) return zaklad::Zle(zaklad::Errorf("open %s: %s", cesta, zaklad::TextChyby(errno)));
  }
  return zaklad::Zle(zaklad::Errorf("open %s: %s", cesta, zaklad::TextChyby(EEXIST)));
}

// The source is left with -1 and an empty path, so only one of the two destructors closes and
// unlinks.
DocasnyUpload::DocasnyUpload(DocasnyUpload&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), cesta_(std::exchange(o.cesta_, std::string())) {}

// Dropping an object before Premenuj has succeeded removes its file.
DocasnyUpload::~DocasnyUpload() {
  if (fd_ >= 0) ::close(fd_);
  if (!cesta_.empty()) ::unlink(cesta_.c_str());
}

zaklad::Error DocasnyUpload::Kopiruj(http::Body& telo, int64_t limit) {
  std::vector<char> buf(256 * 1024);
  int64_t spolu = 0;
  while (spolu < limit) {
    const size_t chcem = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), limit - spolu));
    auto n = telo.Read(std::span<char>(buf.data(), chcem));
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view data(buf.data(), *n);
    // write may take fewer bytes than offered, so the rest is offered again.
    while (!data.empty()) {
      ssize_t m = ::write(fd_, data.data(), data.size());
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) return zaklad::Errorf("write %s: %s", cesta_, zaklad::TextChyby(errno));
      data.remove_prefix(static_cast<size_t>(m));
    }
    spolu += static_cast<int64_t>(*n);
  }
  // fd_ is given up before close, so the destructor cannot close the same number again even if
  // close fails.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return zaklad::Errorf("close %s: %s", cesta_, zaklad::TextChyby(errno));
  return {};
}

zaklad::Error DocasnyUpload::Premenuj(const std::string& ciel) {
  if (zaklad::Error e = zaklad::Premenuj(cesta_, ciel)) return e;
  // With the path cleared, the destructor leaves the renamed file alone.
  cesta_.clear();
  return {};
}

}  // namespace viewsrv
