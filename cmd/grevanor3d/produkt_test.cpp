/*
 * Checks the product description, first from a table of URL pairs passed in, then from the URLs
 * set by the build.
 */
#include <gtest/gtest.h>

#include "cmd/grevanor3d/start.hpp"

namespace grevanor3d {
namespace {

TEST(Produkt, BuiltFromTheBaseUrls) {
  // The second pair shows that the port is dropped from the host name while its capitals stay. In
  // the third, only one of two slashes goes, so the telemetry address keeps a double slash, and
  // the IPv6 host loses its brackets. The last two have no usable host: the web address is still
  // reported, but the host list stays empty.
  struct {
    const char* api;
    const char* web;
    std::map<std::string, std::string> info;
    std::vector<std::string> hostitelia;
  } pripady[] = {
      {"https://api.grevanor.example", "https://www.grevanor.example",
       {{"koord", "https://api.grevanor.example"},
        {"telemetria", "https://api.grevanor.example/telemetria"},
        {"web_produktu", "https://www.grevanor.example"}},
       {"www.grevanor.example"}},
      {"https://api.grevanor.example/v2/", "https://Web.Grevanor.example:8443/sk/",
       {{"koord", "https://api.grevanor.example/v2"},
        {"telemetria", "https://api.grevanor.example/v2/telemetria"},
        {"web_produktu", "https://Web.Grevanor.example:8443/sk"}},
       {"Web.Grevanor.example"}},
      {"https://api.grevanor.example//", "https://[::1]:9/",
       {{"koord", "https://api.grevanor.example/"},
        {"telemetria", "https://api.grevanor.example//telemetria"},
        {"web_produktu", "https://[::1]:9"}},
       {"::1"}},
      {"https://api.grevanor.example", "https://[::1",
       {{"koord", "https://api.grevanor.example"},
        {"telemetria", "https://api.grevanor.example/telemetria"},
        {"web_produktu", "https://[::1"}},
       {}},
      {"https://api.grevanor.example", "bez-hostitela/",
       {{"koord", "https://api.grevanor.example"},
        {"telemetria", "https://api.grevanor.example/telemetria"},
        {"web_produktu", "bez-hostitela"}},
       {}},
  };
  for (const auto& p : pripady) {
    viewsrv::Produkt prod = produkt("/x/nastavenia.json", p.api, p.web);
    EXPECT_EQ(prod.Nastavenia, "/x/nastavenia.json");
    EXPECT_EQ(prod.Info, p.info) << p.api << " " << p.web;
    EXPECT_EQ(prod.Hostitelia, p.hostitelia) << p.web;
    // Only that an opener is set is checked; calling it would start a real browser.
    EXPECT_TRUE(prod.Otvor);
  }
}

TEST(Produkt, CompiledInUrlsAreHttps) {
  viewsrv::Produkt prod = produkt("");
  EXPECT_TRUE(prod.Info["koord"].starts_with("https://")) << prod.Info["koord"];
  EXPECT_TRUE(prod.Info["web_produktu"].starts_with("https://")) << prod.Info["web_produktu"];
  // One host means that the built-in web URL parsed and has a host name; otherwise the list would
  // be empty.
  EXPECT_EQ(prod.Hostitelia.size(), 1u);
}

}  // namespace
}  // namespace grevanor3d
