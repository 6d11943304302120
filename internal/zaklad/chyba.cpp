/*
 * Builds errors as linked nodes of text and cause, and searches such a chain for a given node.
 */
#include "internal/zaklad/chyba.hpp"

namespace zaklad {
namespace {

// The node behind New and Wrap. New gives it an empty cause, which ends the walk in Is().
class TextovaChyba final : public Error::Uzol {
 public:
  TextovaChyba(std::string sprava, Error pricina) : sprava_(std::move(sprava)), pricina_(std::move(pricina)) {}
  std::string Text() const override { return sprava_; }
  Error Pricina() const override { return pricina_; }

 private:
  std::string sprava_;
  Error pricina_;
};

}  // namespace

const Error ErrEOF = Error::New("EOF");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");

Error Error::New(std::string sprava) { return MakeError<TextovaChyba>(std::move(sprava), Error{}); }

Error Error::Wrap(std::string sprava, Error pricina) {
  return MakeError<TextovaChyba>(std::move(sprava), std::move(pricina));
}

std::string Error::Text() const { return uzol_ ? uzol_->Text() : "<nil>"; }

Error Error::Pricina() const { return uzol_ ? uzol_->Pricina() : Error{}; }

bool Is(const Error& err, const Error& target) {
  // The loop stops at an empty error before comparing it, so an empty target needs its own answer.
  if (!target) return !err;
  for (Error e = err; e; e = e.Pricina()) {
    if (e == target) return true;
  }
  return false;
}

}  // namespace zaklad
