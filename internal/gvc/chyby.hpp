// The error codes of container failures.
//
// Every failure of the reader that concerns the container itself carries one of the six
// constant values below in its cause chain, so a caller tests the kind with
// zaklad::Is(err, gvc::ErrChecksum) while the text gives the details. The text of such an
// error always begins with the code's message, then ": " and the detail.
#pragma once

#include <string>

#include "internal/zaklad/chyba.hpp"

namespace gvc {

// An error with a code and a message; its text is the message alone. Immutable.
class CodedError final : public zaklad::Error::Uzol {
 public:
  CodedError(std::string code, std::string msg) : code_(std::move(code)), msg_(std::move(msg)) {}
  std::string Text() const override { return msg_; }
  const std::string& Code() const { return code_; }
  const std::string& Msg() const { return msg_; }

 private:
  std::string code_;
  std::string msg_;
};

extern const zaklad::Error ErrInvalidMagic;            // "neplatná magická hlavička (nie je to .gvc)"
extern const zaklad::Error ErrInvalidFooter;           // "chýba footer magic — súbor je neúplný alebo orezaný"
extern const zaklad::Error ErrVersion;                 // "nepodporovaná verzia formátu"
extern const zaklad::Error ErrChecksum;                // "poškodený payload (checksum nesedí)"
extern const zaklad::Error ErrCompressionUnsupported;  // "nepodporovaná kompresia"
extern const zaklad::Error ErrSourceNotFound;          // "zdroj neexistuje"

// The code carried by err or one of its causes ("ErrChecksum", ...), or empty.
std::string CodeOf(const zaklad::Error& err);

}  // namespace gvc
