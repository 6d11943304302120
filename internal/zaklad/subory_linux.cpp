// Files on Linux: read at an offset with pread, which keeps no file position, so concurrent
// reads of one descriptor do not disturb each other; written through a temporary name and
// rename(2), which replaces the target in one step.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

bool JePlatnaCesta(std::string_view cesta) { return cesta.find('\0') == std::string_view::npos; }

std::filesystem::path CestaZTextu(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string TextCesty(const std::filesystem::path& cesta) { return cesta.string(); }

namespace {

Error ChybaVolania(std::string_view op, const std::string& cesta, int cislo) {
  return Errorf("%s %s: %s", op, cesta, TextChyby(cislo));
}

std::chrono::system_clock::time_point CasZmeny(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The open was made with O_NONBLOCK, so that a FIFO could not hold it until a writer came;
// what it opened is checked, and reads and writes then block as usual. On a refusal the
// descriptor is closed.
Error Preber(int fd, const std::string& cesta, bool aj_priecinok, struct stat* st) {
  Error e;
  if (::fstat(fd, st) != 0) {
    e = ChybaVolania("stat", cesta, errno);
  } else if (!S_ISREG(st->st_mode) && !(aj_priecinok && S_ISDIR(st->st_mode))) {
    e = Errorf("open %s: nie je to súbor", cesta);
  } else if (int priznaky = ::fcntl(fd, F_GETFL); priznaky < 0 || ::fcntl(fd, F_SETFL, priznaky & ~O_NONBLOCK) != 0) {
    e = ChybaVolania("fcntl", cesta, errno);
  }
  if (e) ::close(fd);
  return e;
}

Error ZapisVsetko(int fd, std::string_view data, const std::string& cesta) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ChybaVolania("write", cesta, errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Vysledok<Subor> Subor::Otvor(const std::string& cesta, DruhSuboru druh) {
  if (Error e = OverCestu("open", cesta)) return Zle(e);
  constexpr int kPriznaky = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(cesta.c_str(), kPriznaky | O_NONBLOCK);
  // EWOULDBLOCK: a regular file whose lease is being broken (a file server's client lock;
  // only regular files carry leases). That wait is bounded by the system.
  if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(cesta.c_str(), kPriznaky);
  if (fd < 0) return Zle(ChybaVolania("open", cesta, errno));
  struct stat st {};
  if (Error e = Preber(fd, cesta, druh == DruhSuboru::SuborAleboPriecinok, &st)) return Zle(e);
  return Subor(fd, cesta, st.st_size, zaklad::CasZmeny(st));
}

Subor::Subor(Subor&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), cesta_(std::move(o.cesta_)), velkost_(o.velkost_), zmena_(o.zmena_) {}

Subor& Subor::operator=(Subor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    cesta_ = std::move(o.cesta_);
    velkost_ = o.velkost_;
    zmena_ = o.zmena_;
  }
  return *this;
}

bool OtvorenySuborSaDaPremenovat() { return true; }

Vysledok<IdentitaSuboru> ZistiIdentitu(const std::string& cesta) {
  if (Error e = OverCestu("stat", cesta)) return Zle(e);
  struct stat st {};
  if (::stat(cesta.c_str(), &st) != 0) return Zle(ChybaVolania("stat", cesta, errno));
  return IdentitaSuboru{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Subor::~Subor() {
  if (fd_ >= 0) ::close(fd_);
}

Vysledok<int64_t> Subor::AktualnaVelkost() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Zle(ChybaVolania("stat", cesta_, errno));
  return static_cast<int64_t>(st.st_size);
}

Vysledok<size_t> Subor::CitajNa(std::span<char> buf, int64_t off) const {
  if (off < 0) return Zle(Errorf("readat %s: negative offset", cesta_));
  size_t mam = 0;
  while (mam < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + mam, buf.size() - mam, off + static_cast<int64_t>(mam));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Zle(ChybaVolania("read", cesta_, errno));
    if (n == 0) break;
    mam += static_cast<size_t>(n);
  }
  return mam;
}

Vysledok<size_t> Subor::Citaj(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Zle(ChybaVolania("read", cesta_, errno));
  }
}

Vysledok<NovySubor> NovySubor::Vytvor(std::string ciel, const Moznosti& m) {
  if (Error e = OverCestu("open", ciel + m.pripona)) return Zle(e);
  if (!m.jedinecne) {
    std::string docasna = ciel + m.pripona;
    // A FIFO or a device standing at this name is not taken over: writes to it would block
    // for good (or go elsewhere), and renaming it would install it as the target.
    int fd = ::open(docasna.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, m.prava);
    if (fd < 0) return Zle(ChybaVolania("open", docasna, errno));
    struct stat st {};
    if (Error e = Preber(fd, docasna, false, &st)) return Zle(e);
    return NovySubor(fd, std::move(ciel), std::move(docasna));
  }
  // As os.CreateTemp: a random decimal part, retried while the name is taken.
  std::string docasna;
  for (int pokus = 0; pokus < 10000; ++pokus) {
    uint32_t cislo = 0;
    auto bajty = std::as_writable_bytes(std::span(&cislo, 1));
    if (Error e = NahodneBajty({reinterpret_cast<unsigned char*>(bajty.data()), bajty.size()})) return Zle(e);
    docasna = ciel + "." + std::to_string(cislo) + m.pripona;
    int fd = ::open(docasna.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, m.prava);
    if (fd >= 0) return NovySubor(fd, std::move(ciel), std::move(docasna));
    if (errno != EEXIST) return Zle(ChybaVolania("open", docasna, errno));
  }
  return Zle(ChybaVolania("open", docasna, EEXIST));
}

Vysledok<NovySubor> NovySubor::Rezervuj(std::string ciel, const Moznosti& m) {
  std::string docasna = ciel + m.pripona;
  if (Error e = OverCestu("open", docasna)) return Zle(e);
  // Whatever cannot be removed here is reported by the writer's own open.
  ::unlink(docasna.c_str());
  return NovySubor(-1, std::move(ciel), std::move(docasna));
}

NovySubor::NovySubor(NovySubor&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), ciel_(std::move(o.ciel_)), docasna_(std::exchange(o.docasna_, std::string())) {}

NovySubor::~NovySubor() {
  if (fd_ >= 0) ::close(fd_);
  if (!docasna_.empty()) ::unlink(docasna_.c_str());
}

Error NovySubor::Zapis(std::string_view data) {
  if (fd_ < 0) return ChybaVolania("write", docasna_, EBADF);
  return ZapisVsetko(fd_, data, docasna_);
}

Error NovySubor::Zavri() {
  if (fd_ < 0) return {};
  if (::close(std::exchange(fd_, -1)) != 0) return ChybaVolania("close", docasna_, errno);
  return {};
}

Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava) {
  if (Error e = OverCestu("open", cesta)) return e;
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, prava);
  if (fd < 0) return ChybaVolania("open", cesta, errno);
  if (Error e = ZapisVsetko(fd, data, cesta)) {
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return ChybaVolania("close", cesta, errno);
  return {};
}

std::FILE* OtvorStdio(const std::string& cesta, const char* rezim) {
  if (!JePlatnaCesta(cesta)) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(cesta.c_str(), rezim);
}

Error Premenuj(const std::string& z, const std::string& na) {
  if (!JePlatnaCesta(z) || !JePlatnaCesta(na)) return Errorf("rename %q %q: %w", z, na, ErrNeplatnaCesta);
  if (::rename(z.c_str(), na.c_str()) != 0) return Errorf("rename %s %s: %s", z, na, TextChyby(errno));
  return {};
}

}  // namespace zaklad
