// What a Windows child cannot have: descriptors 3, 4, … beside its standard streams. The
// start is refused with the reason, and nothing is left running.
#include <gtest/gtest.h>

#include <string>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

TEST(ProcesWindows, ExtraPipesAreRefused) {
  auto p = Proces::Spusti({.argv = {GV_DIETA, "spi", "30"}, .dalsie_rury = {SmerRury::DoDietata}});
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().Text().ends_with(": extra pipes are not supported on Windows")) << p.error().Text();
}

}  // namespace
}  // namespace zaklad
