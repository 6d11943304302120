// Files of folder sources. A folder may be a network share whose open blocks for minutes,
// so the open runs on a thread of its own and the caller waits only as long as allowed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace vydania {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimitOtvorenia = 15s;

// The result of a background open.
struct vysledok {
  int f = -1;
  int64_t size = 0;
  zaklad::Error err;
};

// The one-slot channel between the opening thread and the waiting caller. A caller that
// stops waiting marks it abandoned; the opener then closes what it opened.
struct Kanal {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<vysledok> v;
  bool koniec_cakania = false;
  bool opusteny = false;
};

vysledok zle(vysledok v, zaklad::Error e) {
  ::close(v.f);
  v.f = -1;
  v.err = std::move(e);
  return v;
}

vysledok otvorAZmeraj(const std::string& cesta) {
  vysledok v;
  // Without O_NONBLOCK a FIFO would hold this thread in open() until a writer came, for
  // the rest of the run; with it a FIFO or a device opens at once and is refused below.
  v.f = ::open(cesta.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // EWOULDBLOCK: a regular file whose lease is being broken (a file server's client lock;
  // only regular files carry leases). That wait is bounded by the system, so it is waited
  // for like a slow share.
  if (v.f < 0 && errno == EWOULDBLOCK) v.f = ::open(cesta.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (v.f < 0) {
    v.err = zaklad::Errorf("open %s: %s", cesta, zaklad::TextChyby(errno));
    return v;
  }
  struct stat st {};
  if (::fstat(v.f, &st) != 0) return zle(std::move(v), zaklad::Errorf("stat %s: %s", cesta, zaklad::TextChyby(errno)));
  // A pipe or a device could also block every read, which nothing here could interrupt.
  // A folder stays allowed: its first read fails at once.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return zle(std::move(v), zaklad::Errorf("open %s: nie je to súbor", cesta));
  }
  int priznaky = ::fcntl(v.f, F_GETFL);
  if (priznaky < 0 || ::fcntl(v.f, F_SETFL, priznaky & ~O_NONBLOCK) != 0) {
    return zle(std::move(v), zaklad::Errorf("fcntl %s: %s", cesta, zaklad::TextChyby(errno)));
  }
  v.size = st.st_size;
  return v;
}

class SuborovyPrud final : public Prud {
 public:
  SuborovyPrud(int fd, std::string cesta) : fd_(fd), cesta_(std::move(cesta)) {}
  SuborovyPrud(const SuborovyPrud&) = delete;
  SuborovyPrud& operator=(const SuborovyPrud&) = delete;
  ~SuborovyPrud() override { ::close(fd_); }

  zaklad::Vysledok<size_t> Citaj(std::span<char> buf) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return zaklad::Zle(zaklad::Errorf("read %s: %s", cesta_, zaklad::TextChyby(errno)));
    }
  }

 private:
  int fd_;
  std::string cesta_;
};

zaklad::Error neodpoveda(const std::string& cesta, const zaklad::Error& dovod) {
  return zaklad::Errorf("%s: priečinok neodpovedá (%w)", cesta, dovod);
}

}  // namespace

zaklad::Vysledok<Otvoreny> otvorSubor(const zaklad::Kontext& ctx, const std::string& cesta) {
  if (ctx.Zruseny()) return zaklad::Zle(neodpoveda(cesta, ctx.Dovod()));
  zaklad::Kontext c = ctx.SDeadlinom(kLimitOtvorenia);
  auto kanal = std::make_shared<Kanal>();
  try {
    std::thread([kanal, cesta] {
      vysledok v = otvorAZmeraj(cesta);
      std::unique_lock lock(kanal->mu);
      if (kanal->opusteny) {
        lock.unlock();
        if (v.f >= 0) ::close(v.f);
        return;
      }
      kanal->v = std::move(v);
      kanal->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    return zaklad::Zle(zaklad::Errorf("open %s: %s", cesta, e.what()));
  }

  auto budik = c.PriZruseni([kanal] {
    std::lock_guard lock(kanal->mu);
    kanal->koniec_cakania = true;
    kanal->cv.notify_all();
  });
  std::unique_lock lock(kanal->mu);
  kanal->cv.wait(lock, [&] { return kanal->v.has_value() || kanal->koniec_cakania; });
  if (!kanal->v) {
    kanal->opusteny = true;
    lock.unlock();
    return zaklad::Zle(neodpoveda(cesta, c.Dovod()));
  }
  vysledok v = std::move(*kanal->v);
  lock.unlock();
  if (v.err) return zaklad::Zle(std::move(v.err));
  return Otvoreny{std::make_unique<SuborovyPrud>(v.f, cesta), v.size};
}

}  // namespace vydania
