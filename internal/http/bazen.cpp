/*
 * Runs queued tasks on threads that start on demand and end after idling. Spusti queues a task,
 * then wakes a waiting thread or starts one in Vlakno, which takes tasks from the front of the
 * queue. An ending thread leaves its handle in skoncene_, and Pozbieraj, called by Spusti and
 * Zastav, joins it.
 */
#include "internal/http/bazen.hpp"

#include <system_error>

namespace http::detail {

bool Bazen::Spusti(std::function<void()> f) {
  Pozbieraj();
  std::unique_lock lock(mu_);
  if (stop_) return false;
  ulohy_.push_back(std::move(f));
  // A woken thread still counts in volne_ until it gets the lock, so the whole queue is compared:
  // with one idle thread, a second quick task sees 1 < 2 and gets a new thread.
  if (volne_ >= ulohy_.size()) {
    lock.unlock();
    cv_.notify_one();
    return true;
  }
  try {
    vlakna_.emplace_back();
    // mu_ is still held, so Vlakno cannot touch *ja before the handle is stored there.
    auto ja = std::prev(vlakna_.end());
    *ja = std::thread([this, ja] { Vlakno(ja); });
  } catch (const std::system_error&) {
    vlakna_.pop_back();
    // No new thread: the task waits for a busy one, if there is any.
    if (vlakna_.empty()) {
      ulohy_.pop_back();
      return false;
    }
  }
  return true;
}

void Bazen::Vlakno(std::list<std::thread>::iterator ja) {
  std::unique_lock lock(mu_);
  while (true) {
    if (ulohy_.empty()) {
      // stop_ counts only once the queue is empty, so tasks accepted before Zastav still run.
      if (stop_) break;
      ++volne_;
      bool prislo = cv_.wait_for(lock, necinnost_, [&] { return !ulohy_.empty() || stop_; });
      --volne_;
      if (!prislo) break;
      continue;
    }
    auto f = std::move(ulohy_.front());
    ulohy_.pop_front();
    lock.unlock();
    f();
    f = nullptr;
    lock.lock();
  }
  // This thread ends: whoever comes next joins it.
  skoncene_.push_back(std::move(*ja));
  // The handle was moved out first: destroying a joinable std::thread would end the program.
  vlakna_.erase(ja);
  cv_.notify_all();
}

void Bazen::Pozbieraj() {
  std::vector<std::thread> koniec;
  {
    std::lock_guard lock(mu_);
    if (skoncene_.empty()) return;
    koniec.swap(skoncene_);
  }
  for (auto& t : koniec) t.join();
}

void Bazen::Zastav() {
  {
    std::unique_lock lock(mu_);
    stop_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return vlakna_.empty(); });
  }
  Pozbieraj();
}

size_t Bazen::Vlakna() const {
  std::lock_guard lock(mu_);
  return vlakna_.size();
}

}  // namespace http::detail
