// Payloads that claim or expand to far more memory than their container takes on disk,
// extracted within one budget.
#include <gtest/gtest.h>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/dekompresia.hpp"
#include "internal/gvcread/paralelne.hpp"
#include "internal/gvcread/pripravky_test.hpp"
#include "internal/gvcread/rozpocet.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

constexpr int64_t kMiB = int64_t{1} << 20;

// The most a child may grow above its budget. AddressSanitizer keeps freed buffers
// resident in its quarantine for a while, so there a grown buffer's predecessor counts.
// How far above the budget the peak may go: the decoder's window and the pages the
// allocator keeps. AddressSanitizer keeps freed blocks in quarantine (up to 256 MiB), so
// under it the peak says nothing about the budget and only the errors are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeriaPamat = false;
#else
constexpr bool kMeriaPamat = true;
#endif
constexpr int64_t kNadRozpocet = 32 * kMiB;

// A zstd frame of n zero bytes made of RLE blocks, four stored bytes for every 128 KiB,
// with its size in the frame header or without it (then with a 128 KiB window).
std::string Rozpinavy(int64_t n, bool s_velkostou) {
  std::string f = "\x28\xB5\x2F\xFD";
  if (s_velkostou) {
    f += static_cast<char>(0xE0);  // an 8-byte content size, single segment
    for (int i = 0; i < 8; ++i) f += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
  } else {
    f += '\0';
    f += static_cast<char>((17 - 10) << 3);
  }
  constexpr int64_t kBlok = 128 << 10;
  for (int64_t zostava = n; zostava > 0;) {
    const int64_t m = std::min(zostava, kBlok);
    zostava -= m;
    const uint32_t h = (zostava == 0 ? 1u : 0u) | (1u << 1) | (static_cast<uint32_t>(m) << 3);
    f += static_cast<char>(h & 0xff);
    f += static_cast<char>((h >> 8) & 0xff);
    f += static_cast<char>((h >> 16) & 0xff);
    f += '\0';
  }
  return f;
}

// A container of the given stored bytes, each declared zstd with this dlzka_raw.
std::string Zapis(const Adresar& dir, const std::vector<std::string>& ulozene, std::optional<int64_t> dlzka_raw) {
  Kontajner k;
  for (size_t i = 0; i < ulozene.size(); ++i) {
    k.polozky.push_back({.Cesta = "p" + std::to_string(i) + ".bin", .Data = ulozene[i], .Compression = "none"});
  }
  k.uprav = [dlzka_raw](std::vector<gvc::Row>& rows) {
    for (auto& r : rows) {
      r.Compression = "zstd";
      r.DlzkaRaw = dlzka_raw;
    }
  };
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  return path;
}

struct Pripad {
  const char* meno;
  std::vector<std::string> ulozene;
  std::optional<int64_t> dlzka_raw;
  int64_t rozpocet;
};

// What every payload costs is reserved before it is allocated, so a payload that does
// not fit fails at once or as soon as its output passes what is left, and the memory in
// use stays near the budget, whatever the payloads claim and however many threads work.
TEST(Rozpocet, PayloadsBeyondWhatIsLeftFailWithoutTakingTheMemory) {
  const std::string osem_gib = Rozpinavy(int64_t{8} << 30, true);
  ASSERT_LT(osem_gib.size(), 300u << 10);
  const std::string bez_velkosti = Rozpinavy(int64_t{1} << 30, false);
  const std::vector<Pripad> pripady = {
      {"a recorded dlzka_raw of 8 GiB", {osem_gib}, int64_t{8} << 30, 512 * kMiB},
      {"a frame that declares 1 GiB", {Rozpinavy(int64_t{1} << 30, true)}, std::nullopt, 512 * kMiB},
      {"a frame without a size that expands to 1 GiB", {bez_velkosti}, std::nullopt, 64 * kMiB},
      {"three frames without a size, 1 GiB each", {bez_velkosti, bez_velkosti, bez_velkosti}, std::nullopt,
       96 * kMiB},
      {"three frames of 40 MiB where two fit",
       {Rozpinavy(40 * kMiB, false), Rozpinavy(40 * kMiB, false), Rozpinavy(40 * kMiB, false)}, std::nullopt,
       96 * kMiB},
      {"three recorded lengths of 40 MiB where two fit",
       {Rozpinavy(40 * kMiB, true), Rozpinavy(40 * kMiB, true), Rozpinavy(40 * kMiB, true)}, 40 * kMiB, 96 * kMiB},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.meno);
    Adresar dir;
    const std::string path = Zapis(dir, p.ulozene, p.dlzka_raw);
    auto v = test::VDietati([&] {
      auto c = Open(path);
      if (!c) return c.error().Text();
      Rozpocet rozpocet(p.rozpocet);
      auto vsetky = ExtrahujVsetky(*c, c->Rows, rozpocet, 3);
      if (vsetky) return std::string("rozbalené");
      const zaklad::Error& e = vsetky.error().chyba;
      const std::string ocakavany = rozpocet.Prekroceny(c->Rows[vsetky.error().index].Cesta).Text();
      return std::string(zaklad::Is(e, ErrNadRozpocet) && e.Text() == ocakavany ? "ok" : e.Text());
    });
    ASSERT_TRUE(v.dobehlo);
    EXPECT_EQ(v.text, "ok");
    if (kMeriaPamat) {
      EXPECT_LT(v.najviac_kib * 1024, p.rozpocet + kNadRozpocet) << v.najviac_kib << " KiB";
    }
  }
}

TEST(Rozpocet, ErrorTextAndWhatGoesBack) {
  Adresar dir;
  Kontajner k;
  k.polozky = {{.Cesta = "maly.txt", .Data = std::string(1000, 'm'), .Compression = "none"},
               {.Cesta = "velky.txt", .Data = std::string(3000, 'v'), .Compression = "none"},
               {.Cesta = "zbalene.txt", .Data = std::string(500, 'z')}};
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();

  Rozpocet rozpocet(2000);
  auto velky = c->GetFile(c->Rows[1], rozpocet);
  ASSERT_FALSE(velky);
  EXPECT_EQ(velky.error().Text(), "obsah kontajnera presahuje pamäťový limit (2000 B): velky.txt");
  EXPECT_EQ(gvc::CodeOf(velky.error()), "");
  EXPECT_EQ(rozpocet.Zostava(), 2000);
  // What was returned stays taken; a payload that failed gives its share back.
  ASSERT_TRUE(c->GetFile(c->Rows[0], rozpocet));
  EXPECT_EQ(rozpocet.Zostava(), 1000);
  auto poskodeny = c->Rows[2];
  poskodeny.ChecksumXXH ^= 1;
  EXPECT_TRUE(zaklad::Is(c->GetFile(poskodeny, rozpocet).error(), gvc::ErrChecksum));
  EXPECT_EQ(rozpocet.Zostava(), 1000);
  auto zbalene = c->GetFile(c->Rows[2], rozpocet);
  ASSERT_TRUE(zbalene) << zbalene.error().Text();
  EXPECT_EQ(*zbalene, std::string(500, 'z'));
  EXPECT_EQ(rozpocet.Zostava(), 500);
  EXPECT_FALSE(c->GetFile(c->Rows[0], rozpocet));

  Rozpocet miB(64 * kMiB);
  EXPECT_EQ(miB.Prekroceny("x").Text(), "obsah kontajnera presahuje pamäťový limit (64 MiB): x");
}

// Many threads taking from one budget at once never take more than it has, and the
// result holds exactly what the payloads occupy.
TEST(ExtrahujVsetkyConcurrent, OneBudgetForAllPayloads) {
  Adresar dir;
  std::vector<std::string> ulozene;
  for (int i = 0; i < 12; ++i) ulozene.push_back(Rozpinavy(3 * kMiB, i % 2 == 0));
  const std::string path = Zapis(dir, ulozene, std::nullopt);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();

  // Room for the results and for the windows and growing buffers of six at work.
  Rozpocet dost(96 * kMiB);
  auto vsetky = ExtrahujVsetky(*c, c->Rows, dost, 6);
  ASSERT_TRUE(vsetky) << vsetky.error().chyba.Text();
  for (const auto& p : *vsetky) EXPECT_EQ(p, std::string(3 * kMiB, '\0'));
  EXPECT_EQ(dost.Zostava(), 60 * kMiB);

  Rozpocet malo(30 * kMiB);
  auto nie = ExtrahujVsetky(*c, c->Rows, malo, 6);
  ASSERT_FALSE(nie);
  EXPECT_TRUE(zaklad::Is(nie.error().chyba, ErrNadRozpocet)) << nie.error().chyba.Text();
  EXPECT_GE(malo.Zostava(), 0);
}

}  // namespace
}  // namespace gvcread
