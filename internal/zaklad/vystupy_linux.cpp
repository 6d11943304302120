// The loggers' appending outputs on Linux.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

// Writes to a file descriptor; vlastny says whether the destructor closes it. Copying is deleted
// because two owners would close the same descriptor twice.
class FdVystup final : public Vystup {
 public:
  FdVystup(int fd, bool vlastny) : fd_(fd), vlastny_(vlastny) {}
  FdVystup(const FdVystup&) = delete;
  FdVystup& operator=(const FdVystup&) = delete;
  ~FdVystup() override {
    if (vlastny_) ::close(fd_);
  }

  // Loops because write may take only part of the data; false means that a prefix may already be
  // written.
  bool Zapis(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        // A signal interrupted the call before any byte was written, so the same piece is tried
        // again.
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  bool vlastny_;
};

}  // namespace

// Descriptor 2 belongs to the process, so it is borrowed and stays open.
std::unique_ptr<Vystup> StandardnyChybovyVystup() { return std::make_unique<FdVystup>(2, false); }

Vysledok<std::unique_ptr<Vystup>> OtvorNaPripajanie(const fs::path& cesta) {
  if (Error e = OverCestu("open", cesta.native())) return Zle(e);
  // O_APPEND moves each write to the current end, also when others append; O_CLOEXEC keeps the
  // descriptor out of executed programs.
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Zle(Errorf("open %s: %s", cesta.string(), TextChyby(errno)));
  return std::unique_ptr<Vystup>(std::make_unique<FdVystup>(fd, true));
}

}  // namespace zaklad
