// The tests' pokes at the system on Linux.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_skusky.hpp"

namespace zaklad::skusky {

Error VytvorRuru(const std::string& cesta) {
  if (::mkfifo(cesta.c_str(), 0600) != 0) return Errorf("mkfifo %s: %s", cesta, TextChyby(errno));
  return {};
}

Vysledok<SoketovySubor> SoketovySubor::Vytvor(const std::string& cesta) {
  sockaddr_un adresa{};
  adresa.sun_family = AF_UNIX;
  // sun_path must keep room for a closing NUL: with its 108 bytes on Linux, 107 is the longest
  // path. The zeroed structure supplies that NUL, since copy adds none.
  if (cesta.size() >= sizeof adresa.sun_path) return Zle(Errorf("bind %s: %s", cesta, TextChyby(ENAMETOOLONG)));
  cesta.copy(adresa.sun_path, cesta.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Zle(Errorf("socket: %s", TextChyby(errno)));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&adresa), sizeof adresa) != 0 || ::listen(fd, 1) != 0) {
    Error e = Errorf("bind %s: %s", cesta, TextChyby(errno));
    ::close(fd);
    return Zle(e);
  }
  return SoketovySubor(fd);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
SoketovySubor::SoketovySubor(SoketovySubor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

SoketovySubor::~SoketovySubor() {
  if (fd_ >= 0) ::close(fd_);
}

// Under a write lease another open of the file waits until the lease is given up, or fails with
// EWOULDBLOCK if non-blocking. The kernel announces it with SIGIO, whose default action would end
// the process, so the signal is ignored before the lease is taken.
Vysledok<Prenajom> Prenajom::Drz(const std::string& cesta) {
  ::signal(SIGIO, SIG_IGN);
  int fd = ::open(cesta.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Zle(Errorf("open %s: %s", cesta, TextChyby(errno)));
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    Error e = Errorf("fcntl %s: %s", cesta, TextChyby(errno));
    ::close(fd);
    return Zle(e);
  }
  return Prenajom(fd);
}

Prenajom::Prenajom(Prenajom&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Prenajom::~Prenajom() {
  if (fd_ >= 0) ::close(fd_);
}

Error Prenajom::Uvolni() {
  // The descriptor stays open for the destructor; after a move there is nothing to release and the
  // call succeeds.
  if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_UNLCK) != 0) return Errorf("fcntl: %s", TextChyby(errno));
  return {};
}

Vysledok<SledovacOtvorenia> SledovacOtvorenia::Sleduj(const std::string& cesta) {
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return Zle(Errorf("inotify_init1: %s", TextChyby(errno)));
  if (::inotify_add_watch(fd, cesta.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
    Error e = Errorf("inotify_add_watch %s: %s", cesta, TextChyby(errno));
    ::close(fd);
    return Zle(e);
  }
  return SledovacOtvorenia(fd);
}

SledovacOtvorenia::SledovacOtvorenia(SledovacOtvorenia&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), videne_(o.videne_) {}

SledovacOtvorenia::~SledovacOtvorenia() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns once an open and a later close were seen, or when the limit is over. What was seen stays
// in videne_, so a second call goes on from there.
SledovacOtvorenia::Videne SledovacOtvorenia::Cakaj(std::chrono::milliseconds limit) {
  const auto koniec = std::chrono::steady_clock::now() + limit;
  while (!videne_.zatvoreny && std::chrono::steady_clock::now() < koniec) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    for (ssize_t od = 0; od < n;) {
      const auto* u = reinterpret_cast<const inotify_event*>(buf + od);
      videne_.otvoreny = videne_.otvoreny || (u->mask & IN_OPEN);
      // A close counts only after an open, so one left over from a descriptor opened before the
      // watch is ignored.
      videne_.zatvoreny = videne_.zatvoreny || (videne_.otvoreny && (u->mask & IN_CLOSE_NOWRITE));
      // Events vary in length: the header is followed by len bytes of name.
      od += static_cast<ssize_t>(sizeof(inotify_event) + u->len);
    }
  }
  return videne_;
}

PresmerovanyChybovyVystup::PresmerovanyChybovyVystup(const std::string& cesta) {
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The copy gets number 3 or higher, clear of the standard streams, and does not reach child
  // programs.
  povodny_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (povodny_ >= 0) ::dup2(fd, 2);
  ::close(fd);
}

PresmerovanyChybovyVystup::~PresmerovanyChybovyVystup() {
  if (povodny_ < 0) return;
  ::dup2(povodny_, 2);
  ::close(povodny_);
}

unsigned NastavMasku(unsigned maska) { return ::umask(static_cast<mode_t>(maska)); }

Vysledok<unsigned> Prava(const std::string& cesta) {
  struct stat st {};
  if (::stat(cesta.c_str(), &st) != 0) return Zle(Errorf("stat %s: %s", cesta, TextChyby(errno)));
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644 becomes
  // 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

bool MaPravaPosix() { return true; }
bool MaRuryVSuboroch() { return true; }

}  // namespace zaklad::skusky
