/*
 * Checks on fixed bytes that UUID4 overwrites the version and variant bits and keeps the rest.
 */
#include "internal/zaklad/uuid.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zaklad {
namespace {

TEST(UUID4, VerziaAVariantNadBajtmi) {
  std::array<unsigned char, 16> nuly{}, jednotky{}, rad{};
  jednotky.fill(0xFF);
  // Bytes 0x00, 0x11 up to 0xFF: byte 6 turns from 0x66 into 0x46, byte 8 stays 0x88.
  for (size_t i = 0; i < rad.size(); ++i) rad[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(UUID4(nuly), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(UUID4(jednotky), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(UUID4(rad), "00112233-4455-4677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace zaklad
