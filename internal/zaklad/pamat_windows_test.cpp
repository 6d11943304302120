// A memory file on Windows is a temporary file of its own: nobody else can open it, and it
// is gone once its last handle closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

namespace fs = std::filesystem;

TEST(PamatWindows, MemoryFileIsOursAloneAndGoesWithItsHandle) {
  const std::string meno = "gv-pamat-" + std::to_string(CisloProcesu());
  auto najdi = [&] {
    for (const auto& e : fs::directory_iterator(DocasnyAdresar())) {
      if (e.path().filename().string().starts_with(meno + "-")) return e.path();
    }
    return fs::path();
  };
  {
    const std::string_view kusy[] = {"abc", "de"};
    auto s = Subor::VPamati(meno, kusy);
    ASSERT_TRUE(s) << s.error().Text();
    const fs::path p = najdi();
    ASSERT_FALSE(p.empty()) << "no file " << meno << "-* in " << DocasnyAdresar().string();
    auto iny = Subor::Otvor(p.string());
    EXPECT_FALSE(iny) << "another open of the memory file succeeded";
    std::string buf(8, '?');
    auto n = s->CitajNa(buf, 1);
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(buf.substr(0, *n), "bcde");
  }
  EXPECT_TRUE(najdi().empty()) << "the memory file outlived its handle";
}

}  // namespace
}  // namespace zaklad
