/*
 * Checks the base64 encoder, the decoder and the alphabet scan. Each decoding case pairs an input
 * with its bytes or with the exact error text, so the reported offsets are pinned as well as the
 * results. The encoder is compared with literals first, and its output for binary data is then fed
 * back through the decoder.
 */
#include "internal/zaklad/base64.hpp"

#include <gtest/gtest.h>

namespace zaklad {
namespace {

TEST(Base64, AkoStdEncoding) {
  struct Pripad {
    std::string vstup;
    std::string vystup;
    std::string chyba;  // empty: decodes to vystup
  };
  const Pripad pripady[] = {
      {"", "", ""},
      {"Zg==", "f", ""},
      {"Zm8=", "fo", ""},
      {"Zm9v", "foo", ""},
      {"Zm9vYg==", "foob", ""},
      {"Zm\r\n9v\nYg=\r\n=\n", "foob", ""},  // line breaks anywhere are skipped
      {"Zm9v\r\n", "foo", ""},
      {"Zh==", "f", ""},                     // leftover bits are not checked
      {"+/+/", "\xfb\xff\xbf", ""},
      {"Zg", "", "illegal base64 data at input byte 0"},  // padding required
      {"Zm8", "", "illegal base64 data at input byte 0"},
      {"QUJ", "", "illegal base64 data at input byte 0"},
      {"Zg=", "", "illegal base64 data at input byte 3"},
      {"Zg=\n", "", "illegal base64 data at input byte 4"},
      {"Z===", "", "illegal base64 data at input byte 1"},
      {"====", "", "illegal base64 data at input byte 0"},
      {"Zg=A", "", "illegal base64 data at input byte 2"},
      {"Zg=\nA", "", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "", "illegal base64 data at input byte 4"},  // nothing after the padding
      {"Zg==\r\nZ", "", "illegal base64 data at input byte 6"},
      {"QQ==QUJD", "", "illegal base64 data at input byte 4"},
      {"Zm9v ", "", "illegal base64 data at input byte 4"},
      {"Zm9v\t", "", "illegal base64 data at input byte 4"},
      {"Zm\n9v!", "", "illegal base64 data at input byte 5"},  // offsets count the line breaks
      {"-_-_", "", "illegal base64 data at input byte 0"},      // the URL alphabet is another encoding
  };
  for (const Pripad& p : pripady) {
    auto d = DekodujBase64(p.vstup);
    if (p.chyba.empty()) {
      // A result of the wrong kind is put in angle brackets, here an error and below a value, so
      // it cannot pass for the expected text and is readable in the failure output.
      EXPECT_EQ(d ? *d : "<" + d.error().Text() + ">", p.vystup) << p.vstup;
    } else {
      EXPECT_EQ(d ? "<" + *d + ">" : d.error().Text(), p.chyba) << p.vstup;
    }
  }
}

// Every length modulo 3 and every byte value, read back by the decoder.
TEST(Base64, KodovanieTamAspat) {
  EXPECT_EQ(KodujBase64(""), "");
  EXPECT_EQ(KodujBase64("f"), "Zg==");
  EXPECT_EQ(KodujBase64("fo"), "Zm8=");
  EXPECT_EQ(KodujBase64("foob"), "Zm9vYg==");
  EXPECT_EQ(KodujBase64("\xfb\xff\xbf"), "+/+/");
  std::string vsetky;
  for (int i = 0; i < 256; i++) vsetky += static_cast<char>(i);
  // These lengths leave 2, 0 and 1 modulo 3, so the encodings end in one, no and two padding
  // characters.
  for (size_t n : {size_t{254}, size_t{255}, size_t{256}}) {
    auto d = DekodujBase64(KodujBase64(vsetky.substr(0, n)));
    // Ends the test before *d is read, which a result without a value does not allow.
    ASSERT_TRUE(d) << n;
    EXPECT_EQ(*d, vsetky.substr(0, n));
  }
}

TEST(Base64, MimoAbecedy) {
  EXPECT_EQ(MimoBase64(""), -1);
  EXPECT_EQ(MimoBase64("AZaz09+/=="), -1);
  EXPECT_EQ(MimoBase64("QU JD"), 2);
  EXPECT_EQ(MimoBase64("QUJD\n"), 4);
  EXPECT_EQ(MimoBase64("-_"), 0);
  // The explicit length keeps the NUL inside the string; a plain literal would end at "AB" and
  // give -1.
  EXPECT_EQ(MimoBase64(std::string("AB\0C", 4)), 2);
  EXPECT_EQ(MimoBase64("AB\xc3\xa1"), 2);
}

}  // namespace
}  // namespace zaklad
