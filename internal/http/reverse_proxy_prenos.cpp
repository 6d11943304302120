#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/http/reverse_proxy_vnutorne.hpp"
#include "internal/http/soket.hpp"

namespace http::detail {

using zaklad::Error;
namespace {

// Blocks between the reading thread and the writing one.
class Rad {
 public:
  Rad() : bloky_(kBlokyPrenosu, std::vector<char>(kVelkostBlokuPrenosu)) {
    for (size_t i = 0; i < bloky_.size(); ++i) volne_.push_back(i);
  }

  // For the reader: a free block, or -1 once the writer has stopped.
  int Volny() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return zastavene_ || !volne_.empty(); });
    if (zastavene_) return -1;
    int i = static_cast<int>(volne_.front());
    volne_.pop_front();
    return i;
  }
  void Plny(int i, size_t n) {
    std::lock_guard lock(mu_);
    plne_.push_back({static_cast<size_t>(i), n});
    cv_.notify_all();
  }
  void Koniec(Error chyba) {
    std::lock_guard lock(mu_);
    koniec_ = true;
    chyba_ = std::move(chyba);
    cv_.notify_all();
  }

  // For the writer: the next filled block; false at the end (chyba set when the reader
  // failed). prazdny is called, without the lock, before the writer has to wait.
  template <class F>
  bool Dalsi(size_t* i, size_t* n, Error* chyba, F prazdny) {
    std::unique_lock lock(mu_);
    if (plne_.empty() && !koniec_) {
      lock.unlock();
      prazdny();
      lock.lock();
    }
    cv_.wait(lock, [&] { return koniec_ || !plne_.empty(); });
    if (plne_.empty()) {
      *chyba = chyba_;
      return false;
    }
    *i = plne_.front().first;
    *n = plne_.front().second;
    plne_.pop_front();
    return true;
  }
  void Vrat(size_t i) {
    std::lock_guard lock(mu_);
    volne_.push_back(i);
    cv_.notify_all();
  }
  void Zastav() {
    std::lock_guard lock(mu_);
    zastavene_ = true;
    cv_.notify_all();
  }
  char* Blok(size_t i) { return bloky_[i].data(); }

 private:
  std::vector<std::vector<char>> bloky_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<size_t> volne_;
  std::deque<std::pair<size_t, size_t>> plne_;
  bool koniec_ = false;
  bool zastavene_ = false;
  Error chyba_;
};

}  // namespace

Prenos PrenesVelkeTelo(int fd, ResponseWriter& w, uint64_t n, std::chrono::nanoseconds cakanie) {
  Rad rad;
  std::thread citac([&rad, fd, n, cakanie] {
    uint64_t zostava = n;
    while (zostava > 0) {
      int i = rad.Volny();
      if (i < 0) return rad.Koniec({});
      const size_t kolko = static_cast<size_t>(std::min<uint64_t>(zostava, kVelkostBlokuPrenosu));
      auto r = soket::Citaj(fd, rad.Blok(static_cast<size_t>(i)), kolko, cakanie);
      if (!r) return rad.Koniec(r.error());
      if (*r == 0) return rad.Koniec(zaklad::ErrUnexpectedEOF);
      zostava -= *r;
      rad.Plny(i, *r);
    }
    rad.Koniec({});
  });

  Prenos p;
  bool neodoslane = false;
  size_t i = 0, dlzka = 0;
  Error chyba;
  auto prazdny = [&] {
    if (neodoslane && !p.klient_odisiel) {
      if (w.Flush()) p.klient_odisiel = true;
      neodoslane = false;
    }
  };
  while (!p.klient_odisiel && rad.Dalsi(&i, &dlzka, &chyba, prazdny)) {
    if (!w.Write(std::string_view(rad.Blok(i), dlzka))) p.klient_odisiel = true;
    neodoslane = true;
    rad.Vrat(i);
  }
  if (p.klient_odisiel) {
    // The reader may be waiting for the target: wake it.
    rad.Zastav();
    soket::Vypni(fd);
  } else {
    p.chyba_ciela = chyba;
  }
  citac.join();
  return p;
}

}  // namespace http::detail
