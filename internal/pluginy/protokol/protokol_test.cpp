#include "internal/pluginy/protokol/protokol.hpp"

#include <gtest/gtest.h>

namespace protokol {
namespace {
TEST(Sprava, Placeholder) { EXPECT_TRUE(true); }
}  // namespace
}  // namespace protokol
