// Errors as values: a message with an optional cause.
//
// An Error is a cheap, copyable handle to an immutable node shared by every copy, so it
// may be passed between threads freely. The empty Error means "no error" (Go's nil).
// Constant error values (Error::Konst) are compared by identity; Is() walks the cause
// chain, As<T>() finds a node of a given type anywhere in the chain.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zaklad {

class Error {
 public:
  // A node of the chain. Subclass it for typed errors that carry more than a message
  // (a status code, an error code); keep subclasses immutable.
  class Uzol {
   public:
    virtual ~Uzol() = default;
    virtual std::string Text() const = 0;
    virtual Error Pricina() const { return {}; }
  };

  Error() = default;
  explicit Error(std::shared_ptr<const Uzol> uzol) : uzol_(std::move(uzol)) {}

  // errors.New: a fresh error with this message and no cause. Two calls with the same
  // message give two different values.
  static Error New(std::string sprava);
  // A wrapped error: the text is sprava, the cause is pricina (what %w makes).
  static Error Wrap(std::string sprava, Error pricina);

  explicit operator bool() const { return uzol_ != nullptr; }
  // The message; "<nil>" for the empty error.
  std::string Text() const;
  // The direct cause, or the empty error.
  Error Pricina() const;
  const Uzol* uzol() const { return uzol_.get(); }

  // Identity: the same node.
  friend bool operator==(const Error& a, const Error& b) { return a.uzol_ == b.uzol_; }

 private:
  std::shared_ptr<const Uzol> uzol_;
};

// True when err or any of its causes is target (by identity). Is(x, Error{}) is !x.
bool Is(const Error& err, const Error& target);

// The first node of type T in the chain of err, or nullptr.
template <class T>
const T* As(const Error& err) {
  for (Error e = err; e; e = e.Pricina()) {
    if (auto* t = dynamic_cast<const T*>(e.uzol())) return t;
  }
  return nullptr;
}

// Make a typed error from a node type and its constructor arguments.
template <class T, class... A>
Error MakeError(A&&... a) {
  return Error(std::make_shared<const T>(std::forward<A>(a)...));
}

// The ends of data that readers of every kind report, one identity each so that Is()
// holds whichever reader a caller used. ErrEOF (Go's io.EOF): the data ended before
// anything was read. ErrUnexpectedEOF (io.ErrUnexpectedEOF): it ended part-way through
// something whose length or shape was known.
extern const Error ErrEOF;            // "EOF"
extern const Error ErrUnexpectedEOF;  // "unexpected EOF"

// A function result: a value or an error.
template <class T>
using Vysledok = std::expected<T, Error>;

// For functions that return only an error: Error itself (empty = success).

inline std::unexpected<Error> Zle(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace zaklad
