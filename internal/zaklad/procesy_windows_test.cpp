// What a Windows program file says of itself: the version record of the process tests'
// child (testdata/dieta.rc), and the errors of a file without one and of no file.
#include <gtest/gtest.h>

#include <string>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

TEST(ProcesWindows, VersionRecordOfAProgram) {
  auto z = VerziaZoSuboru(CestaZTextu(GV_DIETA));
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->produkt, "Dieťa skúšok");
  EXPECT_EQ(z->verzia, "120.0.6099.109");

  struct {
    std::string subor, chyba;
  } pripady[] = {
      {GV_SKUSOBNY_MODUL, "the file has no version record"},
      {std::string(GV_DIETA) + ".nie", "no such file or directory"},
  };
  for (const auto& c : pripady) {
    auto v = VerziaZoSuboru(CestaZTextu(c.subor));
    ASSERT_FALSE(v) << c.subor;
    EXPECT_TRUE(v.error().Text().ends_with(": " + c.chyba)) << v.error().Text();
    EXPECT_FALSE(Is(v.error(), ErrBezZaznamovVerzie));
  }
}

}  // namespace
}  // namespace zaklad
