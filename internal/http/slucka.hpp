// An event loop: one thread waits here for the sockets it watches and runs what they are
// ready for. Internal to the HTTP layer; the server runs one per core.
//
// Threads: Bez runs on one thread at a time (the loop's thread); Posli and Zastav may be
// called from any thread; everything else only on the loop's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace http::detail {

class Slucka {
 public:
  // Something the loop watches: told when its descriptor has become ready. Readiness is
  // reported when it arrives (edge-triggered), so the owner reads and writes until the
  // socket would block, or remembers that it did not.
  class Ucastnik {
   public:
    virtual ~Ucastnik() = default;
    virtual void Pripravene(bool citanie, bool zapis) = 0;
  };

  static zaklad::Vysledok<std::unique_ptr<Slucka>> Nova();
  ~Slucka();
  Slucka(const Slucka&) = delete;
  Slucka& operator=(const Slucka&) = delete;

  // Watches fd for reading and writing. Closing fd ends the watch.
  zaklad::Error Sleduj(int fd, Ucastnik* u);
  // Watches a listening socket for connections; Nesleduj ends the watch.
  zaklad::Error SledujCitanie(int fd, Ucastnik* u);
  void Nesleduj(int fd);
  // Destroys u once the events already taken from the system have been handled (one of
  // them may still be for u).
  void Zahod(std::unique_ptr<Ucastnik> u);

  // Runs f on the loop's thread soon.
  void Posli(std::function<void()> f);
  // Runs the loop until Zastav. tik is called at the start and then when the time it
  // returned has passed (std::chrono::milliseconds::max() for "only when asked again");
  // PripomenTik makes the next round call it at once.
  void Bez(const std::function<std::chrono::milliseconds()>& tik);
  void PripomenTik() { tik_teraz_ = true; }
  // Makes Bez return after the round it is in (also before it began: the next Bez
  // returns at once, until Obnov).
  void Zastav();
  void Obnov();
  // Runs what was posted and not yet run, on a loop no thread runs any more.
  void DobehniUlohy();

 private:
  Slucka(int ep, int budik) : ep_(ep), budik_(budik) {}
  // The system's part: wakes the loop's wait from another thread; takes the wake-ups off
  // again; waits at most ms (-1: until something happens) for the watched sockets and tells
  // their participants, running the posted tasks when woken (false: the wait itself failed).
  void Zobud();
  void VyprazdniBudik();
  bool Kolo(int ms);
  void SpustiUlohy();

  int ep_ = -1;
  int budik_ = -1;  // eventfd that wakes the loop for Posli and Zastav
  bool tik_teraz_ = false;
  std::vector<std::unique_ptr<Ucastnik>> zahodene_;

  std::mutex mu_;
  std::vector<std::function<void()>> ulohy_;
  std::vector<std::function<void()>> spustane_;
  bool zastav_ = false;
  bool zobudena_ = false;
};

}  // namespace http::detail
