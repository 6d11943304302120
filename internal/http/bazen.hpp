// Threads for the handlers that may block: a task gets an idle thread or a new one, so no
// task waits for another; a thread with nothing to do for the idle time ends, so at idle
// none is left. Internal to the HTTP layer; portable.
//
// Threads: Spusti and Vlakna may be called from any thread; Zastav from any thread but
// one of the pool's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace http::detail {

class Bazen {
 public:
  explicit Bazen(std::chrono::nanoseconds necinnost) : necinnost_(necinnost) {}
  ~Bazen() { Zastav(); }
  Bazen(const Bazen&) = delete;
  Bazen& operator=(const Bazen&) = delete;

  // Runs f on a thread of the pool; false when no thread could be started for it (f is
  // dropped then) or the pool is stopped.
  bool Spusti(std::function<void()> f);
  // Waits for the tasks given so far and joins every thread.
  void Zastav();
  // Threads that exist now (busy or idle).
  size_t Vlakna() const;

 private:
  void Vlakno(std::list<std::thread>::iterator ja);
  void Pozbieraj();

  const std::chrono::nanoseconds necinnost_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> ulohy_;
  size_t volne_ = 0;
  std::list<std::thread> vlakna_;
  std::vector<std::thread> skoncene_;  // ended, to be joined
  bool stop_ = false;
};

}  // namespace http::detail
