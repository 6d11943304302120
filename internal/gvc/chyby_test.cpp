/*
 * Checks that each error constant keeps its text, code and identity once further errors are
 * wrapped around it.
 */
#include "internal/gvc/chyby.hpp"

#include <gtest/gtest.h>

#include "internal/zaklad/format.hpp"

namespace gvc {
namespace {

TEST(CodedError, SixCodesTestableThroughTheChain) {
  // Pointers to the constants themselves, so that the loops below can tell entries apart by
  // address.
  const std::vector<std::tuple<const zaklad::Error*, std::string, std::string>> kody = {
      {&ErrInvalidMagic, "ErrInvalidMagic", "neplatná magická hlavička (nie je to .gvc)"},
      {&ErrInvalidFooter, "ErrInvalidFooter", "chýba footer magic — súbor je neúplný alebo orezaný"},
      {&ErrVersion, "ErrVersion", "nepodporovaná verzia formátu"},
      {&ErrChecksum, "ErrChecksum", "poškodený payload (checksum nesedí)"},
      {&ErrCompressionUnsupported, "ErrCompressionUnsupported", "nepodporovaná kompresia"},
      {&ErrSourceNotFound, "ErrSourceNotFound", "zdroj neexistuje"},
  };
  for (const auto& [err, kod, msg] : kody) {
    SCOPED_TRACE(kod);
    EXPECT_EQ(err->Text(), msg);
    // Two layers of %w put the constant two causes deep: ErrVersion reads "viewer kontajner a.gvc:
    // nepodporovaná verzia formátu: detail", and both lookups must walk down to it.
    zaklad::Error obalena = zaklad::Errorf("viewer kontajner %s: %w", "a.gvc", zaklad::Errorf("%w: detail", *err));
    EXPECT_EQ(obalena.Text(), "viewer kontajner a.gvc: " + msg + ": detail");
    EXPECT_EQ(CodeOf(obalena), kod);
    // Six by six comparisons: a wrapped constant must match itself and none of the other five.
    for (const auto& [iny, iny_kod, iny_msg] : kody) EXPECT_EQ(zaklad::Is(obalena, *iny), iny == err) << iny_kod;
    // Same code and text, but another value: not the constant.
    EXPECT_FALSE(zaklad::Is(zaklad::MakeError<CodedError>(kod, msg), *err));
  }
  EXPECT_EQ(CodeOf(zaklad::Error::New("iná")), "");
}

}  // namespace
}  // namespace gvc
