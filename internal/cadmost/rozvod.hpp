// The bridge's fan-out of event frames to the open event streams; internal to the bridge.
//
// One Klient per open stream: a ring of at most kFronta frames and the signal that wakes
// the stream's thread. A frame is a shared, immutable byte block: encoded once, offered to
// every queue. Everything here is guarded by mu; the stream's thread waits on its own
// client's condition variable with mu.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/cadmost/sluzba.hpp"

namespace cadmost {

using Ramec = std::shared_ptr<const std::string>;

struct Klient {
  std::condition_variable cv;
  std::array<Ramec, kFronta> fronta;
  size_t prvy = 0;
  size_t pocet = 0;
  bool odisiel = false;  // the request was cancelled: the client went or the server closes

  // Takes every waiting frame, oldest first.
  void Vyber(std::vector<Ramec>& out) {
    for (; pocet > 0; --pocet) {
      out.push_back(std::move(fronta[prvy]));
      prvy = (prvy + 1) % kFronta;
    }
  }
};

struct Sluzba::Rozvod {
  std::mutex mu;
  std::vector<Klient*> klienti;
  bool zapnute = false;
  bool stop = false;
  int64_t operacie = 0;
  int64_t timeouty = 0;

  // Offers the frame to every queue without waiting; a full queue does not get it.
  void Posli(const Ramec& r) {
    std::lock_guard l(mu);
    for (Klient* k : klienti) {
      if (k->pocet == kFronta) continue;
      k->fronta[(k->prvy + k->pocet) % kFronta] = r;
      ++k->pocet;
      k->cv.notify_one();
    }
  }
};

// "event: <typ>\ndata: <json>\n\n"
Ramec Ramcuj(std::string_view typ, std::string_view json);

}  // namespace cadmost
