/*
 * Builds the container error constants, one separate CodedError value per failure kind, and
 * recovers the code of whichever one lies in an error's cause chain.
 */
#include "internal/gvc/chyby.hpp"

namespace gvc {

const zaklad::Error ErrInvalidMagic =
    zaklad::MakeError<CodedError>("ErrInvalidMagic", "neplatná magická hlavička (nie je to .gvc)");
const zaklad::Error ErrInvalidFooter =
    zaklad::MakeError<CodedError>("ErrInvalidFooter", "chýba footer magic — súbor je neúplný alebo orezaný");
const zaklad::Error ErrVersion = zaklad::MakeError<CodedError>("ErrVersion", "nepodporovaná verzia formátu");
const zaklad::Error ErrChecksum = zaklad::MakeError<CodedError>("ErrChecksum", "poškodený payload (checksum nesedí)");
const zaklad::Error ErrCompressionUnsupported =
    zaklad::MakeError<CodedError>("ErrCompressionUnsupported", "nepodporovaná kompresia");
const zaklad::Error ErrSourceNotFound = zaklad::MakeError<CodedError>("ErrSourceNotFound", "zdroj neexistuje");

std::string CodeOf(const zaklad::Error& err) {
  // As yields null when the chain holds no CodedError, hence the check before Code(); the code is
  // returned by value, so it stays usable after err is gone.
  const CodedError* c = zaklad::As<CodedError>(err);
  return c ? c->Code() : std::string();
}

}  // namespace gvc
