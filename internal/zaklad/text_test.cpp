#include "internal/zaklad/text.hpp"

#include <gtest/gtest.h>

namespace zaklad {
namespace {

TEST(OrezMedzery, AkoTrimSpace) {
  struct {
    std::string vstup, want;
  } pripady[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u0085\u00A0x\u1680\u2000\u200A", "x"},
      {"\u2028\u2029\u202F\u205F\u3000x\u3000", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
      {"\u2009č\u2009", "č"},
      // Invalid UTF-8 is no white space, nor are the bytes of a space rune on their own.
      {"\x85x\xA0", "\x85x\xA0"},
      {"x \xE2\x80", "x \xE2\x80"},
      {"\x80\x80 x", "\x80\x80 x"},
      {"x\xC2\xC2\xA0", "x\xC2"},
      {"x\xE2\xE2\x80\x80", "x\xE2"},
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
  };
  for (const auto& p : pripady) EXPECT_EQ(OrezMedzery(p.vstup), p.want) << p.vstup;
}

}  // namespace
}  // namespace zaklad
