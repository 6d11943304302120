/*
 * Checks key canonicalisation, the field list and the date functions through what http.hpp
 * declares. The field test is one sequence on a single Header, so each step relies on the fields
 * left by those before it. The table loops use EXPECT and print the input, so one bad row is named
 * and the rest still run.
 */
#include <gtest/gtest.h>

#include "internal/http/http.hpp"

namespace http {
namespace {

using namespace std::chrono;

TEST(Header, CanonicalKeys) {
  struct {
    std::string_view in, want;
  } pripady[] = {
      {"content-type", "Content-Type"}, {"ETAG", "Etag"},       {"x-my-HEADER", "X-My-Header"},
      {"www-authenticate", "Www-Authenticate"}, {"a b", "a b"}, {"foo_bar", "Foo_bar"},
      {"-x", "-X"},                     {"", ""},               {"Ünicode", "Ünicode"},
  };
  for (const auto& p : pripady) EXPECT_EQ(CanonicalKey(p.in), p.want) << p.in;
}

TEST(Header, FieldsKeepOrderAndMatchAnyCase) {
  Header h;
  h.Add("x-a", "1");
  h.Add("Content-Type", "text/plain");
  h.Add("X-A", "2");
  EXPECT_EQ(h.Get("X-a"), "1");
  EXPECT_EQ(h.Values("x-A"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(h.Has("content-type"));
  EXPECT_FALSE(h.Has("Content-Length"));
  EXPECT_EQ(h.Get("missing"), "");

  // Two X-A fields exist here, 1 and 2. Set must leave one, in the first one's place ahead of
  // Content-Type, with the stored key unchanged.
  h.Set("x-a", "3");
  using E = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.Entries(), (E{{"X-A", "3"}, {"Content-Type", "text/plain"}}));
  h.Del("CONTENT-TYPE");
  EXPECT_EQ(h.Entries(), (E{{"X-A", "3"}}));

  // A key that is not a token is kept as given and matched exactly.
  h.Add("bad key", "v");
  EXPECT_EQ(h.Get("bad key"), "v");
  EXPECT_EQ(h.Get("Bad Key"), "");

  // The copy is taken before Reset, whose moves empty the original's list; it must still hold X-A
  // and the bad key at the end.
  Header kopia = h;
  h.Reset();
  EXPECT_TRUE(h.Entries().empty());
  // This Add fills a pair kept by Reset, so nothing of the old key or value may show through.
  h.Add("etag", "\"x\"");
  EXPECT_EQ(h.Entries(), (E{{"Etag", "\"x\""}}));
  EXPECT_EQ(kopia.Entries().size(), 2u);
}

TEST(Header, HttpDates) {
  auto t = sys_days{2006y / January / 2} + 15h + 4min + 5s;
  // Fractions are cut off, not rounded: 999 ms more still prints second 05.
  EXPECT_EQ(FormatHttpDate(t + 999ms), "Mon, 02 Jan 2006 15:04:05 GMT");
  EXPECT_EQ(FormatHttpDate(sys_days{1970y / January / 1}), "Thu, 01 Jan 1970 00:00:00 GMT");

  struct {
    std::string_view in;
    bool ok;
  } pripady[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", true},
      {"Monday, 02-Jan-06 15:04:05 GMT", true},
      {"Mon Jan  2 15:04:05 2006", true},
      {"Mon Jan 2 15:04:05 2006", true},
      {"mon, 02 jan 2006 15:04:05 GMT", true},   // names in any case
      {"Fri, 02 Jan 2006 15:04:05 GMT", true},   // the day name is not checked
      {"Mon, 02 Jan 2006 15:04:05.123 GMT", true},
      {"Mon, 02 Jan 2006 15:04:05 UTC", false},
      {"Mon, 2 Jan 2006 15:04:05 GMT", false},
      {"Mon, 31 Feb 2006 15:04:05 GMT", false},
      {"Mon, 02 Jan 2006 24:04:05 GMT", false},
      {"Mon, 02 Jan 2006 15:04:05 GMT x", false},
      {"2006-01-02T15:04:05Z", false},
      {"", false},
  };
  for (const auto& p : pripady) {
    auto v = ParseHttpDate(p.in);
    EXPECT_EQ(v.has_value(), p.ok) << p.in;
    if (v && p.ok) {
      // Each accepted row names the same instant t, so the fraction .123 must be dropped and the
      // wrong day name ignored.
      EXPECT_EQ(*v, t) << p.in;
    }
  }
  // Year 94 falls in the 1900s, while 06 in the table above means 2006.
  EXPECT_EQ(*ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), sys_days{1994y / November / 6} + 8h + 49min + 37s);
}

}  // namespace
}  // namespace http
