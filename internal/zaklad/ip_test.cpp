/*
 * Checks address parsing and text form against a table, then the loopback and link-local classes.
 * A null want marks input that ParseIP must refuse; otherwise the parsed address is written back
 * and compared, so the table also fixes the shortening of zeros and the lower case.
 */
#include "internal/zaklad/ip.hpp"

#include <gtest/gtest.h>

namespace zaklad {
namespace {

TEST(IP, ParseAndText) {
  struct {
    const char* in;
    const char* want;  // nullptr: not an address
  } pripady[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.168.001.1", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3", nullptr},
      {"::1", "::1"},
      {"::", "::"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      {"2001:0DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"fe80::1:2", "fe80::1:2"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"12345::", nullptr},
      {"localhost", nullptr},
      {"", nullptr},
      {"::1%eth0", nullptr},
  };
  for (const auto& p : pripady) {
    auto ip = ParseIP(p.in);
    if (!p.want) {
      EXPECT_FALSE(ip) << p.in;
    } else {
      // ASSERT ends the test here, because the next line dereferences ip.
      ASSERT_TRUE(ip) << p.in;
      EXPECT_EQ(ip->String(), p.want) << p.in;
    }
  }
}

TEST(IP, Classes) {
  EXPECT_TRUE(ParseIP("127.5.6.7")->JeLoopback());
  // The mapped literal goes through the IPv6 parser yet must be judged by the IPv4 rule.
  EXPECT_TRUE(ParseIP("::ffff:127.0.0.2")->JeLoopback());
  EXPECT_TRUE(ParseIP("::1")->JeLoopback());
  EXPECT_FALSE(ParseIP("::2")->JeLoopback());
  EXPECT_TRUE(ParseIP("169.254.3.4")->JeLinkLocalUnicast());
  EXPECT_TRUE(ParseIP("fe80::1")->JeLinkLocalUnicast());
  EXPECT_FALSE(ParseIP("10.0.0.1")->JeLinkLocalUnicast());
}

}  // namespace
}  // namespace zaklad
