#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cmd/grevanor3d/start.hpp"
#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma_skusky.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;

// Without a usable GUI module the message still reaches the user, on standard error, as it
// stands and on one line of its own.
TEST(Hlaska, FallsBackToStandardErrorWithoutTheModule) {
  zaklad::test::Adresar t;
  const fs::path nie = t.cesta / "nie_modul.so";
  std::ofstream(nie) << "nie je modul";
  struct {
    const char* popis;
    fs::path modul;
  } pripady[] = {
      {"no module file", t.cesta / "libchyba_gui.so"},
      {"not a module", nie},
      {"a module without the entry", GV_SKUSOBNY_MODUL},
      {"no path at all", fs::path()},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    const fs::path vystup = t.cesta / "stderr.txt";
    {
      zaklad::skusky::PresmerovanyChybovyVystup presmerovany(vystup.string());
      ASSERT_TRUE(presmerovany.Plati());
      hlaskaChyby("Zákazka sa nedá otvoriť: \"a.gvc\"", p.modul);
      std::fflush(stderr);
    }
    std::stringstream s;
    s << std::ifstream(vystup).rdbuf();
    EXPECT_EQ(s.str(), "Zákazka sa nedá otvoriť: \"a.gvc\"\n");
  }
}

}  // namespace
}  // namespace grevanor3d
