/*
 * Checks that parallel extraction cannot be told from a serial one: same bytes, same first
 * failure, and exceptions turned into errors. Containers are written to a temporary folder,
 * reopened and compared with the data they were built from, while plain lambdas stand in where the
 * timing or the failure must be controlled. The last test covers the choice of thread count alone,
 * without any container.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/paralelne.hpp"
#include "internal/gvcread/pripravky_test.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

// Sizes and seeds differ per item, so a payload returned under the wrong index is noticed. Item 0
// is 4000 bytes stored as "none", item 1 is 4097 bytes as "zstd"; every third item is
// uncompressed.
Kontajner Mnoho(int n) {
  Kontajner k;
  for (int i = 0; i < n; ++i) {
    std::string data = test::Sum(static_cast<size_t>(1000 + 97 * i), static_cast<uint32_t>(i)) + std::string(3000, 'q');
    k.polozky.push_back({.Cesta = "p/" + std::to_string(i), .Data = data,
                         .Compression = i % 3 ? "zstd" : "none"});
  }
  return k;
}

// 16 threads extract every payload of one container at once, opened by path and from a
// reader, and must all get the same bytes as a serial extraction.
TEST(GetFileConcurrent, SixteenThreadsOnOneContainer) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  Kontajner k = Mnoho(24);
  test::Zapis(path, k);
  auto subor = CitacSuboru::Otvor(path);
  ASSERT_TRUE(subor);
  auto velkost = subor->Size();
  ASSERT_TRUE(velkost);
  auto po_ceste = Open(path);
  auto z_citaca = OpenReaderAt(*subor, *velkost);
  ASSERT_TRUE(po_ceste);
  ASSERT_TRUE(z_citaca);

  for (const Container* c : {&*po_ceste, &*z_citaca}) {
    std::vector<std::thread> vlakna;
    std::atomic<int> zhody{0};
    for (int t = 0; t < 16; ++t) {
      vlakna.emplace_back([c, &k, &zhody, t] {
        for (int kolo = 0; kolo < 3; ++kolo) {
          for (size_t i = 0; i < c->Rows.size(); ++i) {
            // Each thread starts at another row, so different rows are read at the same moment:
            // with 24 rows, thread 5 begins at row 5 and wraps round to row 4.
            size_t j = (i + static_cast<size_t>(t)) % c->Rows.size();
            auto d = c->GetFile(c->Rows[j]);
            if (d && *d == k.polozky[j].Data) zhody.fetch_add(1);
          }
        }
      });
    }
    for (auto& v : vlakna) v.join();
    // Threads only count matches, and the check waits until all have joined: 16 threads, 3 rounds
    // and 24 rows make 1152. A failed read or wrong bytes leaves the count short.
    EXPECT_EQ(zhody.load(), 16 * 3 * static_cast<int>(c->Rows.size()));
  }
}

TEST(ExtrahujVsetkyConcurrent, SameAsSerial) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  Kontajner k = Mnoho(40);
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c);
  // 1 is the caller alone, 4 adds three helpers, and 0 goes by the sizes: 235,660 bytes in all are
  // far below one share of 4 MiB, so one thread does the work.
  for (unsigned vlakna : {1u, 4u, 0u}) {
    auto vsetky = ExtrahujVsetky(*c, c->Rows, vlakna);
    ASSERT_TRUE(vsetky) << vsetky.error().chyba.Text();
    ASSERT_EQ(vsetky->size(), k.polozky.size());
    for (size_t i = 0; i < k.polozky.size(); ++i) EXPECT_EQ((*vsetky)[i], k.polozky[i].Data) << i;
  }
  auto o = OpenView(path, false);
  ASSERT_TRUE(o);
  auto rows = o->view.Rows("p/");
  auto z_view = ExtrahujVsetky(o->view, rows, 8);
  ASSERT_TRUE(z_view);
  EXPECT_EQ(z_view->size(), rows.size());
}

// The error is the one a serial loop would stop at, however the threads finish.
TEST(ExtrahujVsetkyConcurrent, FirstFailureInOrderWins) {
  auto uloha = [](size_t i) -> zaklad::Vysledok<std::string> {
    // The delay lets items from 5 on fail first when 8 threads run. Item 3 was handed out before
    // them, so its late error must still win; with one thread the loop stops at 3 and never
    // reaches 5.
    if (i == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return zaklad::Zle(zaklad::Error::New("tretia"));
    }
    if (i >= 5) return zaklad::Zle(zaklad::Error::New("neskoršia"));
    return std::to_string(i);
  };
  for (unsigned vlakna : {1u, 8u}) {
    auto r = ExtrahujVsetky(20, uloha, vlakna);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().index, 3u);
    EXPECT_EQ(r.error().chyba.Text(), "tretia");
  }

  Adresar dir;
  const std::string path = dir / "a.gvc";
  Kontajner k = Mnoho(30);
  // Only the catalogue rows change, after the payloads are written: row 11 no longer matches its
  // checksum and row 25 names another compression. Both would fail, and the lower index must be
  // the one reported.
  k.uprav = [](std::vector<gvc::Row>& rows) {
    rows[11].ChecksumXXH ^= 1;
    rows[25].Compression = "lz4";
  };
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c);
  auto r = ExtrahujVsetky(*c, c->Rows, 8);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().index, 11u);
  EXPECT_TRUE(zaklad::Is(r.error().chyba, gvc::ErrChecksum));
}

TEST(ExtrahujVsetkyConcurrent, ExceptionsBecomeErrors) {
  auto r = ExtrahujVsetky(
      4, [](size_t i) -> zaklad::Vysledok<std::string> {
        if (i == 2) throw std::runtime_error("bum");
        return std::string("ok");
      },
      4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().index, 2u);
  EXPECT_EQ(r.error().chyba.Text(), "bum");
  // With no items the task is never called, and the result is an empty list, not an error.
  EXPECT_TRUE(ExtrahujVsetky(0, [](size_t) { return zaklad::Vysledok<std::string>(""); }));
}

// Helpers only for work worth them, never more than the cores, and sizes from a hostile
// file (negative, or summing past the range) cannot turn that around.
TEST(ExtrahujVsetky, ThreadsFollowThePayloadSizes) {
  auto riadok = [](int64_t dlzka, std::optional<int64_t> raw) {
    gvc::Row r;
    r.Dlzka = dlzka;
    r.DlzkaRaw = raw;
    return r;
  };
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct {
    const char* popis;
    std::vector<gvc::Row> rows;
    unsigned jadra;
    unsigned vlakna;
  } pripady[] = {
      {"nothing", {}, 8, 1},
      {"a small application", {riadok(350 * 1024, 690 * 1024), riadok(20 * 1024, 64 * 1024)}, 15, 1},
      {"decoded sizes count", {riadok(kMiB, 3 * kBajtovNaVlakno)}, 15, 3},
      {"stored size without a decoded one", {riadok(2 * kBajtovNaVlakno, std::nullopt)}, 15, 2},
      {"at most the cores", {riadok(kMiB, 100 * kBajtovNaVlakno)}, 4, 4},
      {"no cores known", {riadok(kMiB, 100 * kBajtovNaVlakno)}, 0, 1},
      {"negative sizes", {riadok(-5, -kMax), riadok(kMiB, -1)}, 8, 1},
      {"a sum past the range", {riadok(1, kMax), riadok(1, kMax), riadok(1, 5)}, 8, 8},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(VlaknaNaRozbalenie(p.rows, p.jadra), p.vlakna) << p.popis;
  }
}

}  // namespace
}  // namespace gvcread
