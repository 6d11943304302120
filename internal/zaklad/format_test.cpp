/*
 * Checks the formatting functions against exact expected strings, mostly in tables of input and
 * result, and then the error chains built by Errorf. The tables hold the edge cases, such as
 * invalid UTF-8, missing and surplus arguments, rounding, and the limits where notation or units
 * change. The cases share no state, so their order doesn't matter.
 */
#include "internal/zaklad/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zaklad {
namespace {

TEST(Format, Verbs) {
  Error e = Error::New("zlé");
  // Filled out of key order; the expected map[a:1 b:2] relies on std::map sorting its keys.
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  std::vector<std::string> l{"x", "y"};
  struct Pripad {
    std::string got, want;
  } pripady[] = {
      {Sprintf("%s/%d/%v", "a", 42, true), "a/42/true"},
      {Sprintf("%v %v", e, Error{}), "zlé <nil>"},
      {Sprintf("%v", m), "map[a:1 b:2]"},
      {Sprintf("%v", l), "[x y]"},
      {Sprintf("%q", "Čerešne"), "\"Čerešne\""},
      {Sprintf("%q", "a\"b\\c\n\t\x01\x7f"), R"("a\"b\\c\n\t\x01\x7f")"},
      {Sprintf("%q", std::string("\xff" "a")), R"("\xffa")"},
      {Sprintf("%q", "\u00a0\u200b\U0001F600"), R"("\u00a0\u200b😀")"},
      {Sprintf("%q", Arg::Rune('!')), "'!'"},
      {Sprintf("%q", Arg::Rune('\n')), R"('\n')"},
      {Sprintf("%q", Arg::Rune(0)), R"('\x00')"},
      {Sprintf("%q", Arg::Rune(0xC3)), "'Ã'"},
      {Sprintf("%q", Arg::Rune('\'')), R"('\'')"},
      {Sprintf("%08x", 0x80070005u), "80070005"},
      {Sprintf("%08x", 255), "000000ff"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%.3s|", "ščťžý"), "ščť|"},
      {Sprintf("%.1f", 2.25), "2.2"},
      {Sprintf("%.1f", 0.06), "0.1"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("a", 1), "a%!(EXTRA int=1)"},
      {Sprintf("%g %v", 1.5, 2.0), "1.5 2"},
  };
  // The table has already formatted every entry when it was built, so this loop only compares.
  for (const auto& p : pripady) EXPECT_EQ(p.got, p.want);
}

TEST(Format, ShortestG) {
  struct {
    double v;
    const char* want;
  } pripady[] = {
      {100000, "100000"},     {1e6, "1e+06"},   {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"},     {0.1 + 0.2, "0.30000000000000004"},         {-2.5, "-2.5"},
      {0, "0"},               {1e100, "1e+100"}, {123456.7, "123456.7"},   {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "+Inf"},                   {std::nan(""), "NaN"},
  };
  for (const auto& p : pripady) EXPECT_EQ(FormatG(p.v), p.want) << p.want;
  // Only 16 digits are needed to read this value back; the other five places are zeros, not the
  // exact ...51712.
  EXPECT_EQ(FormatF(590295810358705651712.0, -1), "590295810358705700000");
  EXPECT_EQ(FormatF(0.000123, -1), "0.000123");
  EXPECT_EQ(FormatF(-12.5, -1), "-12.5");
}

// Includes dropped trailing zeros, inner zeros that must stay (3.005s), zero minutes and seconds
// after an hour, and a negative value.
TEST(Format, Durations) {
  using namespace std::chrono;
  struct {
    nanoseconds d;
    const char* want;
  } pripady[] = {
      {0ns, "0s"},          {100ns, "100ns"},      {1500ns, "1.5µs"},   {250ms, "250ms"},
      {2s, "2s"},           {1500ms, "1.5s"},      {60s, "1m0s"},       {90s, "1m30s"},
      {3600s, "1h0m0s"},    {3723s + 5ms, "1h2m3.005s"},                {-1500ms, "-1.5s"},
      {1001us, "1.001ms"},
  };
  for (const auto& p : pripady) EXPECT_EQ(FormatDuration(p.d), p.want) << p.want;
}

TEST(Chyba, WrapIsAndAs) {
  const Error kKonst = Error::New("konštanta");
  // Two layers, so Is has to follow the chain past the outer error to find kKonst.
  Error obalena = Errorf("vonku: %w", Errorf("vnútri: %w", kKonst));
  EXPECT_EQ(obalena.Text(), "vonku: vnútri: konštanta");
  EXPECT_TRUE(Is(obalena, kKonst));
  // Equal text isn't enough: a separately created error doesn't match.
  EXPECT_FALSE(Is(obalena, Error::New("konštanta")));
  EXPECT_FALSE(Is(Errorf("bez: %v", kKonst), kKonst));  // %v keeps no cause
  EXPECT_TRUE(Is(Error{}, Error{}));

  // A custom error node with its own data, used to check that As finds the concrete type beneath a
  // wrapper.
  struct SKodom : Error::Uzol {
    explicit SKodom(int k) : kod(k) {}
    std::string Text() const override { return "kód " + std::to_string(kod); }
    int kod;
  };
  Error typed = Errorf("obal: %w", MakeError<SKodom>(415));
  // ASSERT stops the test here, since the next line dereferences the pointer.
  ASSERT_NE(As<SKodom>(typed), nullptr);
  EXPECT_EQ(As<SKodom>(typed)->kod, 415);
  EXPECT_EQ(As<SKodom>(kKonst), nullptr);
}

}  // namespace
}  // namespace zaklad
