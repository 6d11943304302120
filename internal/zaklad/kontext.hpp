// Cancellation shared between the code that does a piece of work and the code that may
// want it stopped: a request whose client went away, a server shutting down, a deadline.
//
// A Kontext is a cheap handle; copies share one state. All operations may be called from
// any thread. A child context (SDeadlinom, Odvodeny) is cancelled when its parent is.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// The reasons a context ends (compare with Is).
extern const Error ErrZruseny;          // "context canceled"
extern const Error ErrVyprsanyTermin;   // "context deadline exceeded"

class Kontext {
 public:
  // A context that is never cancelled unless Zrus is called on it.
  Kontext();

  // A child that is also cancelled after d, with ErrVyprsanyTermin.
  Kontext SDeadlinom(std::chrono::nanoseconds d) const;
  // A child that is cancelled with its parent, or through its own Zrus.
  Kontext Odvodeny() const;

  // Cancels with the given reason (ErrZruseny when empty); later calls do nothing.
  void Zrus(Error dovod = {}) const;
  bool Zruseny() const;
  // The reason once cancelled, else the empty error.
  Error Dovod() const;
  // Waits until cancelled or d has passed; true when cancelled.
  bool Cakaj(std::chrono::nanoseconds d) const;
  // Waits until cancelled.
  void Cakaj() const;

  // Runs f once when the context is cancelled (at once, on this thread, when it already
  // is). f must not block. The returned handle unregisters f when it is destroyed, so
  // keep it for as long as f may run.
  class Registracia {
   public:
    Registracia() = default;
    Registracia(Registracia&& o) noexcept;
    // Unregisters the function this handle held before taking o's.
    Registracia& operator=(Registracia&& o) noexcept;
    ~Registracia();

   private:
    friend class Kontext;
    std::function<void()> zrus_;
  };
  [[nodiscard]] Registracia PriZruseni(std::function<void()> f) const;

  struct Stav;

 private:
  explicit Kontext(std::shared_ptr<Stav> s) : stav_(std::move(s)) {}
  std::shared_ptr<Stav> stav_;
};

}  // namespace zaklad
