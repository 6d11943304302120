/*
 * Checks payload extraction through whole containers and the bounded zstd decoder on its own. Most
 * tests describe a container, may change its rows before it is written, and pass it to Extrahuj,
 * which opens the result from a file and from memory and extracts the row "data.bin" through both.
 * Each test then expects the same bytes or the same error from the two results; where the error
 * names the file, the texts are compared separately. The RozbalZstd tests skip the container and
 * give frames straight to the decoder, so no checksum is involved there.
 */
#include <gtest/gtest.h>
#include <xxhash.h>
#include <zstd.h>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/dekompresia.hpp"
#include "internal/gvcread/pripravky_test.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

// Compresses data into one frame. ZSTD_compress2 knows the input size and would write it into the
// header, so clearing the content size flag is what yields a frame whose length shows only by
// decoding it.
std::string Zstd(std::string_view data, bool s_dlzkou = true) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, s_dlzkou ? 1 : 0);
  // ZSTD_compressBound is the worst case for one pass, so incompressible input still fits; the
  // string is cut to the real length afterwards.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Stored bytes the writer does not make itself: kept as they are, then declared zstd.
gvcpack::Polozka Ulozene(std::string bajty) {
  return {.Cesta = "data.bin", .Data = std::move(bajty), .Compression = "none"};
}

// 600 + 400 = 1000 bytes, the decoded length that the expected error texts below quote.
const std::string kData = std::string(600, 'a') + test::Sum(400);

// Holds what the in-memory reader needs together with the results. data is filled before citac is
// built over it, and being declared first it is destroyed after it.
struct Extrakcia {
  std::string data;
  std::unique_ptr<CitacPamate> citac;
  std::vector<zaklad::Vysledok<std::string>> vysledky;  // Open, then OpenReaderAt
};

// Writes k, and extracts its row "data.bin" from a container opened both ways.
void Extrahuj(const Kontajner& k, Extrakcia& e, std::string* path_out = nullptr) {
  static int pocitadlo = 0;
  Adresar dir;
  const std::string path = dir / ("a" + std::to_string(++pocitadlo) + ".gvc");
  test::Zapis(path, k);
  // Set before the first assertion, so the caller has the path even when the helper returns early.
  if (path_out) *path_out = path;
  auto c = Open(path);
  // A failed ASSERT leaves only this helper, not the calling test: the test is marked failed, but
  // goes on with vysledky empty.
  ASSERT_TRUE(c) << c.error().Text();
  e.data = test::Citaj(path);
  e.citac = std::make_unique<CitacPamate>(e.data);
  auto z_pamate = OpenReaderAt(*e.citac, e.citac->Size());
  ASSERT_TRUE(z_pamate) << z_pamate.error().Text();
  const gvc::Row* row = nullptr;
  for (const auto& r : c->Rows) {
    if (r.Cesta == "data.bin") row = &r;
  }
  ASSERT_NE(row, nullptr);
  e.vysledky.push_back(c->GetFile(*row));
  // GetFile takes offset, length and compression from the row it is given, so the row found in c
  // serves the container opened from memory too. The order of the two results is fixed: index 0 is
  // the file, index 1 the memory.
  e.vysledky.push_back(z_pamate->GetFile(*row));
}

TEST(GetFile, ReturnsEveryKindOfPayload) {
  // Two complete frames back to back in one payload; the decoder has to go on after the first one
  // ends and join both outputs.
  std::string dve_ramce = Zstd("prvý ") + Zstd("druhý");
  const std::vector<std::tuple<const char*, gvcpack::Polozka, std::function<void(gvc::Row&)>, std::string>> pripady = {
      {"zstd", {.Cesta = "data.bin", .Data = kData}, nullptr, kData},
      {"none", {.Cesta = "data.bin", .Data = kData, .Compression = "none"}, nullptr, kData},
      {"empty zstd", {.Cesta = "data.bin", .Data = ""}, nullptr, ""},
      {"empty none", {.Cesta = "data.bin", .Data = "", .Compression = "none"}, nullptr, ""},
      {"none with a disagreeing dlzka_raw", {.Cesta = "data.bin", .Data = kData, .Compression = "none"},
       [](gvc::Row& r) { r.DlzkaRaw = 5; }, kData},
      {"zstd without dlzka_raw", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.DlzkaRaw.reset(); }, kData},
      {"frame without a declared size", Ulozene(Zstd(kData, false)),
       [](gvc::Row& r) {
         r.Compression = "zstd";
         r.DlzkaRaw = static_cast<int64_t>(kData.size());
       },
       kData},
      {"two frames", Ulozene(dve_ramce),
       [](gvc::Row& r) {
         r.Compression = "zstd";
         // The length counts bytes, not letters: each "ý" takes two in UTF-8, so these 10
         // characters make 12.
         r.DlzkaRaw = static_cast<int64_t>(std::string("prvý druhý").size());
       },
       "prvý druhý"},
      {"zero bytes stored as zstd", Ulozene(""), [](gvc::Row& r) { r.Compression = "zstd"; }, ""},
      // Reading nothing runs past nothing, wherever it starts.
      {"empty, at an offset past the end", {.Cesta = "data.bin", .Data = "", .Compression = "none"},
       [](gvc::Row& r) { r.Ofset += int64_t{1} << 30; }, ""},
      {"empty zstd, at the largest offset", Ulozene(""),
       [](gvc::Row& r) {
         r.Compression = "zstd";
         // With Dlzka 0 the comparison against the file size is skipped and the read loop does not
         // run once, so even this offset is never added to or read from.
         r.Ofset = INT64_MAX;
       },
       ""},
  };
  for (const auto& [meno, polozka, uprav, ocakavane] : pripady) {
    SCOPED_TRACE(meno);
    Kontajner k;
    k.polozky = {{.Cesta = "pred.txt", .Data = "x"}, polozka};
    // The tested payload comes second, after pred.txt, hence rows[1]. The null check matters
    // because a wrapper around an empty std::function would throw when called. Capturing by
    // reference is enough, as the change runs inside Extrahuj, within this iteration.
    if (uprav) k.uprav = [&uprav](std::vector<gvc::Row>& rows) { uprav(rows[1]); };
    Extrakcia e;
    Extrahuj(k, e);
    for (const auto& v : e.vysledky) {
      ASSERT_TRUE(v) << v.error().Text();
      EXPECT_EQ(*v, ocakavane);
    }
  }
}

TEST(GetFile, ChecksumIsTheHashBitsAsASignedNumber) {
  // Find a payload whose hash has the top bit set, so the catalogue holds it negative.
  std::string data;
  for (int i = 0;; ++i) {
    data = "payload " + std::to_string(i);
    // The shift leaves only bit 63. About half of all hashes have it set, so the search ends after
    // a few tries. Extraction casts the stored number back to uint64_t before comparing; a
    // comparison that lost the sign bit would refuse this payload.
    if (XXH64(data.data(), data.size(), 0) >> 63) break;
  }
  Kontajner k;
  k.polozky = {{.Cesta = "data.bin", .Data = data, .Compression = "none"}};
  std::string path;
  Extrakcia e;
  Extrahuj(k, e, &path);
  for (const auto& v : e.vysledky) {
    ASSERT_TRUE(v) << v.error().Text();
    EXPECT_EQ(*v, data);
  }
}

// Stored bytes declared as zstd of unknown length.
void AkoZstd(gvc::Row& r) {
  r.Compression = "zstd";
  r.DlzkaRaw.reset();
}

// One payload that must be refused: how it is stored, what is changed in its row, and the error
// expected from both ways of opening.
struct ZlyRiadok {
  const char* meno;
  gvcpack::Polozka polozka;
  std::function<void(gvc::Row&)> uprav;
  // Run on the catalogue for what a gvc::Row cannot express, such as a NULL checksum; empty when
  // not needed.
  std::string sql;
  // The coded error expected in the chain, or null for read errors, where only the text is
  // compared.
  const zaklad::Error* kod;
  std::string text;
};

TEST(GetFile, RefusesBrokenPayloads) {
  // The frame is cut before it is stored, so the checksum covers the cut bytes and agrees. Only
  // then can the decoder's "unexpected EOF" come through instead of a checksum error.
  const std::string orezany = Zstd(test::Sum(5000));
  // The length cases work on the 1000 bytes of kData: dlzka_raw 2000 is too long, 999 one byte too
  // short and -1 impossible, and each error gives the decoded length first. The range cases fail
  // before any read: a Dlzka of 2^40 exceeds the file size, and an Ofset of INT64_MAX is compared
  // with the size minus Dlzka, so no sum can overflow.
  const std::vector<ZlyRiadok> pripady = {
      {"wrong checksum", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.ChecksumXXH ^= 1; }, "",
       &gvc::ErrChecksum, "poškodený payload (checksum nesedí): data.bin"},
      {"NULL checksum", {.Cesta = "data.bin", .Data = kData}, nullptr, "UPDATE payloady SET checksum_xxh = NULL",
       &gvc::ErrChecksum, "poškodený payload (checksum nesedí): data.bin"},
      {"ZSTD in capitals", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.Compression = "ZSTD"; }, "",
       &gvc::ErrCompressionUnsupported, "nepodporovaná kompresia: ZSTD (data.bin)"},
      {"unknown compression", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.Compression = "gzip"; }, "",
       &gvc::ErrCompressionUnsupported, "nepodporovaná kompresia: gzip (data.bin)"},
      {"decoded length short of dlzka_raw", {.Cesta = "data.bin", .Data = kData},
       [](gvc::Row& r) { r.DlzkaRaw = 2000; }, "", &gvc::ErrChecksum,
       "poškodený payload (checksum nesedí): dĺžka po dekompresii 1000 != 2000 (data.bin)"},
      {"decoded length beyond dlzka_raw", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.DlzkaRaw = 999; },
       "", &gvc::ErrChecksum, "poškodený payload (checksum nesedí): dĺžka po dekompresii 1000 != 999 (data.bin)"},
      {"negative dlzka_raw", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.DlzkaRaw = -1; }, "",
       &gvc::ErrChecksum, "poškodený payload (checksum nesedí): dĺžka po dekompresii 1000 != -1 (data.bin)"},
      {"not a zstd frame", Ulozene(test::Sum(100)), AkoZstd, "",
       &gvc::ErrCompressionUnsupported, "nepodporovaná kompresia: zstd \"data.bin\": Unknown frame descriptor"},
      {"frame cut short", Ulozene(orezany.substr(0, orezany.size() - 7)), AkoZstd, "",
       &gvc::ErrCompressionUnsupported, "nepodporovaná kompresia: zstd \"data.bin\": unexpected EOF"},
      {"payload past the end of the file", {.Cesta = "data.bin", .Data = kData},
       [](gvc::Row& r) { r.Dlzka = int64_t{1} << 40; }, "", nullptr, "čítanie payloadu \"data.bin\": EOF"},
      {"offset past the end of the file", {.Cesta = "data.bin", .Data = kData},
       [](gvc::Row& r) { r.Ofset = INT64_MAX; }, "", nullptr, "čítanie payloadu \"data.bin\": EOF"},
      {"negative length", {.Cesta = "data.bin", .Data = kData}, [](gvc::Row& r) { r.Dlzka = -1; }, "", nullptr,
       "čítanie payloadu \"data.bin\": záporná dĺžka -1"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.meno);
    Kontajner k;
    k.polozky = {p.polozka};
    k.uprav = [&p](std::vector<gvc::Row>& rows) {
      if (p.uprav) p.uprav(rows[0]);
    };
    if (!p.sql.empty()) k.sql = {p.sql};
    Extrakcia e;
    Extrahuj(k, e);
    for (const auto& v : e.vysledky) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Text(), p.text);
      if (p.kod) {
        EXPECT_TRUE(zaklad::Is(v.error(), *p.kod));
        // The text has to start with the code's own message, followed by ": " and the details, or
        // be that message alone.
        EXPECT_TRUE(v.error().Text().starts_with(zaklad::As<gvc::CodedError>(v.error())->Msg() + ": ") ||
                    v.error().Text() == zaklad::As<gvc::CodedError>(v.error())->Msg());
      }
    }
  }
}

// Payloads of several read chunks, so that hashing and decoding go on chunk by chunk.
TEST(GetFile, LargePayloadsInManyChunks) {
  // 3 MiB in which every third byte is the same, then 2 MiB of one letter: 5 MiB in all. Stored as
  // "none" that is five read chunks of 1 MiB, and it passes the 4-chunk threshold from which
  // extraction prepares the output memory piece by piece.
  std::string velke = test::Sum(3 << 20, 5);
  for (size_t i = 0; i < velke.size(); i += 3) velke[i] = 'm';
  velke += std::string(2 << 20, 'r');
  const std::vector<std::pair<const char*, gvcpack::Polozka>> pripady = {
      {"zstd", {.Cesta = "data.bin", .Data = velke}},
      {"none", {.Cesta = "data.bin", .Data = velke, .Compression = "none"}},
  };
  for (const auto& [meno, polozka] : pripady) {
    for (bool s_dlzkou : {true, false}) {
      SCOPED_TRACE(std::string(meno) + (s_dlzkou ? " with dlzka_raw" : " without dlzka_raw"));
      Kontajner k;
      k.polozky = {polozka};
      k.uprav = [s_dlzkou](std::vector<gvc::Row>& rows) {
        // Guards the premise of the test: if the compressed form fitted in one chunk, the read
        // loop would run only once and nothing would be split.
        EXPECT_GT(rows[0].Dlzka, 1 << 20);
        if (!s_dlzkou) rows[0].DlzkaRaw.reset();
      };
      Extrakcia e;
      Extrahuj(k, e);
      for (const auto& v : e.vysledky) {
        ASSERT_TRUE(v) << v.error().Text();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 5 MiB strings on a
        // mismatch.
        EXPECT_TRUE(*v == velke);
      }
    }
  }
}

// A wrong checksum is reported even where the decoder, or the compression, fails too.
TEST(GetFile, ChecksumComesBeforeWhatTheDecoderFinds) {
  const std::vector<std::pair<const char*, std::function<void(gvc::Row&)>>> pripady = {
      {"bytes that are no frame", [](gvc::Row& r) { r.Compression = "zstd"; }},
      {"an unknown compression", [](gvc::Row& r) { r.Compression = "ZSTD"; }},
      {"a length beyond dlzka_raw", [](gvc::Row& r) {
         r.Compression = "zstd";
         r.DlzkaRaw = 1;
       }},
  };
  for (const auto& [meno, uprav] : pripady) {
    SCOPED_TRACE(meno);
    Kontajner k;
    // Three chunks that are no frame: the decoder fails early, yet the remaining chunks must still
    // be read and hashed for the checksum verdict to be right.
    std::string ulozene = test::Sum(3 << 20);
    // This case needs a real frame, or the decoder would stop at the unknown format and never
    // reach the length. Its error would share the code ErrChecksum, so the text without any
    // lengths is what tells the two apart.
    if (std::string_view(meno) == "a length beyond dlzka_raw") ulozene = Zstd(kData);
    k.polozky = {Ulozene(ulozene)};
    k.uprav = [&uprav](std::vector<gvc::Row>& rows) {
      uprav(rows[0]);
      rows[0].ChecksumXXH += 1;
    };
    Extrakcia e;
    Extrahuj(k, e);
    for (const auto& v : e.vysledky) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Text(), "poškodený payload (checksum nesedí): data.bin");
    }
  }
}

TEST(GetFile, NegativeOffsetIsAReadError) {
  Kontajner k;
  k.polozky = {{.Cesta = "data.bin", .Data = kData}};
  // A negative offset skips the end-of-file check and goes to the reader as an empty read, so the
  // message is the reader's own: the file reader adds its path, the memory reader has none.
  k.uprav = [](std::vector<gvc::Row>& rows) { rows[0].Ofset = -1; };
  std::string path;
  Extrakcia e;
  Extrahuj(k, e, &path);
  ASSERT_FALSE(e.vysledky[0]);
  EXPECT_EQ(e.vysledky[0].error().Text(), "čítanie payloadu \"data.bin\": readat " + path + ": negative offset");
  ASSERT_FALSE(e.vysledky[1]);
  EXPECT_EQ(e.vysledky[1].error().Text(), "čítanie payloadu \"data.bin\": negative offset");
}

TEST(GetFile, FileRemovedAfterOpeningIsSourceNotFound) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  Kontajner k;
  k.polozky = {{.Cesta = "data.bin", .Data = kData}};
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c);
  // A container opened by path opens the file again for each GetFile, so removing it in between
  // makes that second open fail.
  std::filesystem::remove(path);
  auto v = c->GetFile(c->Rows[0]);
  ASSERT_FALSE(v);
  EXPECT_TRUE(zaklad::Is(v.error(), gvc::ErrSourceNotFound));
}

// zstd output is bounded: by dlzka_raw when the row has one, else by a ceiling.
TEST(RozbalZstd, OutputStopsAtTheBound) {
  const std::string velke(3 << 20, 'z');
  const std::string s_dlzkou = Zstd(velke);
  const std::string bez_dlzky = Zstd(velke, false);
  constexpr int64_t kMiB = 1 << 20;
  // One call of RozbalZstd. dlzka_raw, when given, replaces strop as the bound: the last case
  // decodes 3 MiB under a ceiling of 1 MiB.
  struct Pripad {
    const char* meno;
    const std::string* src;
    std::optional<int64_t> dlzka_raw;
    int64_t strop;
    std::string text;  // empty: succeeds
  };
  // A declared size is refused from the header, so the error gives the full 3145728. Without one,
  // decoding stops one byte past the bound, at 1048577. When only the ceiling applies, both kinds
  // of frame give the same text, which names the ceiling.
  const std::vector<Pripad> pripady = {
      {"declared size beyond dlzka_raw", &s_dlzkou, kMiB, kMaxDlzkaBezZaznamu,
       "poškodený payload (checksum nesedí): dĺžka po dekompresii 3145728 != 1048576 (x)"},
      {"undeclared size beyond dlzka_raw", &bez_dlzky, kMiB, kMaxDlzkaBezZaznamu,
       "poškodený payload (checksum nesedí): dĺžka po dekompresii 1048577 != 1048576 (x)"},
      {"declared size beyond the ceiling", &s_dlzkou, std::nullopt, kMiB,
       "poškodený payload (checksum nesedí): dĺžka po dekompresii presahuje 1048576 B (x)"},
      {"undeclared size beyond the ceiling", &bez_dlzky, std::nullopt, kMiB,
       "poškodený payload (checksum nesedí): dĺžka po dekompresii presahuje 1048576 B (x)"},
      {"exactly at the ceiling", &bez_dlzky, std::nullopt, 3 * kMiB, ""},
      {"exactly dlzka_raw", &bez_dlzky, 3 * kMiB, kMiB, ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.meno);
    auto v = RozbalZstd(*p.src, p.dlzka_raw, "x", p.strop);
    if (p.text.empty()) {
      ASSERT_TRUE(v) << v.error().Text();
      EXPECT_EQ(*v, velke);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Text(), p.text);
      EXPECT_TRUE(zaklad::Is(v.error(), gvc::ErrChecksum));
    }
  }
}

// A frame header may claim any size; the claim alone must not size an allocation.
TEST(RozbalZstd, LyingFrameHeaderAllocatesNothingLarge) {
  // Magic, a single-segment header with an 8-byte size of 1 TiB, one RLE block of 100 bytes.
  std::string ramec("\x28\xb5\x2f\xfd\xe0", 5);
  // Writes the size lowest byte first: bit 40 is bit 0 of byte 5, so the bytes are 0 0 0 0 0 1 0
  // 0.
  for (int i = 0; i < 8; ++i) ramec += static_cast<char>(((uint64_t{1} << 40) >> (8 * i)) & 0xff);
  // The literal is split because "\x00a" would be read as a single hex escape; the explicit length
  // keeps the zero byte.
  ramec += std::string("\x23\x03\x00" "a", 4);
  // The recorded length agrees with the claim, so the header cannot be refused for its size. The
  // failure has to come from decoding a block that gives 100 bytes instead of 2^40, which is why
  // the code is ErrCompressionUnsupported.
  auto v = RozbalZstd(ramec, int64_t{1} << 40, "x");
  ASSERT_FALSE(v);
  EXPECT_TRUE(zaklad::Is(v.error(), gvc::ErrCompressionUnsupported)) << v.error().Text();
  // Here 100 is what the block really yields, but the declared size already differs from it, and
  // the error quotes that size, 2^40.
  v = RozbalZstd(ramec, 100, "x");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Text(), "poškodený payload (checksum nesedí): dĺžka po dekompresii 1099511627776 != 100 (x)");
}

}  // namespace
}  // namespace gvcread
