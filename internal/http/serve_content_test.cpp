/*
 * Checks ServeContent through real requests to a test server, and the range parser directly. The
 * fixture offers one 100-byte body from three kinds of source, and a table of requests runs
 * against each of them, so the replies must not depend on where the bytes come from. Separate
 * tests cover the exact multipart layout, bodies with unusual times, types or sizes, and the
 * parser's results and errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "internal/http/httptest/testovaci_klient.hpp"
#include "internal/http/range.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http {

using zaklad::Error;
namespace {

using namespace std::chrono;
using httptest::Get;
using httptest::Klient;
using httptest::TestServer;

// The alphabet repeats every 26 bytes, so a wrong offset shows in the text unless it is off by a
// multiple of 26. Byte 10 is 'K' and byte 95 is 'R'.
const std::string kObsah = [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();
// The extra half second is what tests the rounding: sent back as kCasText, the date must still
// count as the same moment, or the same-second cases would fail.
const auto kCas = sys_days{2024y / May / 6} + 7h + 8min + 9s + 500ms;
constexpr std::string_view kCasText = "Mon, 06 May 2024 07:08:09 GMT";

// A server with the same 100 bytes as an open file (/subor), in memory (/pamat) and as a
// slice of a sealed memory file between other bytes (/usek).
// The reply carries ETag "v1" unless the request says X-Bez-Etag.
class ServeContentTest : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body but still run TearDown, where
  // resetting an empty server_ does no harm.
  void SetUp() override {
    auto subor = httptest::DocasnySubor("gv-serve", kObsah);
    ASSERT_TRUE(subor) << subor.error().Text();
    subor_.emplace(std::move(*subor));
    // The first piece is 14 bytes long, which is the od that /usek uses. Ignoring od would send
    // "pred", and reading past size would send "za za".
    const std::string_view kusy[] = {"pred pred pred", kObsah, "za za"};
    auto pamat = zaklad::Subor::VPamati("gv-serve", kusy);
    ASSERT_TRUE(pamat) << pamat.error().Text();
    pamat_.emplace(std::move(*pamat));
    server_ = std::make_unique<TestServer>([this](ResponseWriter& w, Request& r) {
      // The tag must be in the reply header before ServeContent runs, since the conditions compare
      // against it. Leaving it out lets a test see a 304 that keeps Last-Modified.
      if (r.header.Get("X-Bez-Etag").empty()) w.header().Set("ETag", "\"v1\"");
      Obsah o;
      o.size = static_cast<int64_t>(kObsah.size());
      o.modtime = kCas;
      if (r.path == "/subor") {
        o.subor = &*subor_;
      } else if (r.path == "/usek") {
        o.subor = &*pamat_;
        o.od = 14;
      } else {
        o.data = kObsah;
      }
      ServeContent(w, r, "kniha.html", o);
    });
  }
  // The handler uses subor_ and pamat_ through this, so the server has to go before them. Its
  // place after them in the declaration gives the same order on destruction.
  void TearDown() override { server_.reset(); }

  std::optional<zaklad::Subor> subor_, pamat_;
  std::unique_ptr<TestServer> server_;
};

// One request and what its reply must look like. Fields not listed in ma go unchecked, but telo is
// compared every time, so an empty telo demands an empty body.
struct Pripad {
  std::string_view meno;
  std::string_view metoda;
  // Each line must end in "\r\n", as the text is put into the request as it stands.
  std::string hlavicky;  // extra request header lines
  int status;
  std::vector<std::pair<std::string_view, std::string_view>> ma;  // expected fields ("" value: must be absent)
  std::string telo;
};

std::string Kus(size_t od, size_t n) { return kObsah.substr(od, n); }

TEST_F(ServeContentTest, Cases) {
  // One hour either way is well clear of the rounding to seconds, so these dates are plainly older
  // or newer than the body.
  const std::string cas_pred = FormatHttpDate(kCas - 1h), cas_po = FormatHttpDate(kCas + 1h);
  const std::string cas(kCasText);
  // Where two conditions meet, the losing one is chosen to give a different answer alone. With
  // If-None-Match "v2", the later If-Modified-Since date would mean 304, but the differing tag
  // decides and 200 is expected. Likewise the older If-Unmodified-Since date would mean 412
  // without the matching If-Match.
  const std::vector<Pripad> pripady = {
      {"whole", "GET", "", 200,
       {{"Content-Length", "100"}, {"Accept-Ranges", "bytes"}, {"Last-Modified", kCasText},
        {"Content-Type", "text/html; charset=utf-8"}, {"Etag", "\"v1\""}, {"Content-Range", ""}},
       kObsah},
      {"single range", "GET", "Range: bytes=10-19\r\n", 206,
       {{"Content-Range", "bytes 10-19/100"}, {"Content-Length", "10"}, {"Accept-Ranges", "bytes"}},
       Kus(10, 10)},
      {"suffix range", "GET", "Range: bytes=-5\r\n", 206, {{"Content-Range", "bytes 95-99/100"}}, Kus(95, 5)},
      {"open-ended range", "GET", "Range: bytes=90-\r\n", 206, {{"Content-Range", "bytes 90-99/100"}}, Kus(90, 10)},
      {"range past the end", "GET", "Range: bytes=95-500\r\n", 206, {{"Content-Range", "bytes 95-99/100"}},
       Kus(95, 5)},
      {"range with spaces", "GET", "Range: bytes= 1-2 ,\r\n", 206, {{"Content-Range", "bytes 1-2/100"}}, Kus(1, 2)},
      {"unsatisfiable", "GET", "Range: bytes=100-\r\n", 416,
       {{"Content-Range", "bytes */100"}, {"Content-Type", "text/plain; charset=utf-8"},
        {"X-Content-Type-Options", "nosniff"}, {"Accept-Ranges", ""}},
       "invalid range: failed to overlap\n"},
      {"malformed", "GET", "Range: bytes=a-b\r\n", 416, {{"Content-Range", ""}}, "invalid range\n"},
      {"not bytes", "GET", "Range: items=0-1\r\n", 416, {}, "invalid range\n"},
      {"reversed", "GET", "Range: bytes=5-3\r\n", 416, {}, "invalid range\n"},
      {"more than the body", "GET", "Range: bytes=0-99,0-99\r\n", 200, {{"Content-Length", "100"}}, kObsah},
      {"if-range tag matches", "GET", "Range: bytes=0-1\r\nIf-Range: \"v1\"\r\n", 206, {}, Kus(0, 2)},
      {"if-range tag differs", "GET", "Range: bytes=0-1\r\nIf-Range: \"v2\"\r\n", 200, {}, kObsah},
      {"if-range weak tag", "GET", "Range: bytes=0-1\r\nIf-Range: W/\"v1\"\r\n", 200, {}, kObsah},
      {"if-range date matches", "GET", "Range: bytes=0-1\r\nIf-Range: " + cas + "\r\n", 206, {}, Kus(0, 2)},
      {"if-range date differs", "GET", "Range: bytes=0-1\r\nIf-Range: " + cas_po + "\r\n", 200, {}, kObsah},
      {"if-none-match", "GET", "If-None-Match: \"x\", W/\"v1\"\r\n", 304,
       {{"Etag", "\"v1\""}, {"Content-Type", ""}, {"Content-Length", ""}, {"Last-Modified", ""}}, ""},
      {"if-none-match star", "GET", "If-None-Match: *\r\n", 304, {}, ""},
      {"if-none-match other", "GET", "If-None-Match: \"v2\"\r\n", 200, {}, kObsah},
      {"if-none-match not get", "POST", "If-None-Match: \"v1\"\r\nContent-Length: 0\r\n", 412,
       {{"Content-Length", "0"}}, ""},
      {"if-match fails", "GET", "If-Match: \"v2\"\r\n", 412, {{"Last-Modified", kCasText}}, ""},
      {"if-match weak never matches", "GET", "If-Match: W/\"v1\"\r\n", 412, {}, ""},
      {"if-match star", "GET", "If-Match: *\r\n", 200, {}, kObsah},
      {"if-match beats if-unmodified-since", "GET", "If-Match: \"v1\"\r\nIf-Unmodified-Since: " + cas_pred + "\r\n",
       200, {}, kObsah},
      {"if-modified-since", "GET", "X-Bez-Etag: 1\r\nIf-Modified-Since: " + cas + "\r\n", 304,
       {{"Last-Modified", kCasText}, {"Etag", ""}}, ""},
      {"if-modified-since older", "GET", "If-Modified-Since: " + cas_pred + "\r\n", 200, {}, kObsah},
      {"if-modified-since after if-none-match", "GET",
       "If-None-Match: \"v2\"\r\nIf-Modified-Since: " + cas_po + "\r\n", 200, {}, kObsah},
      {"if-unmodified-since older", "GET", "If-Unmodified-Since: " + cas_pred + "\r\n", 412, {}, ""},
      {"if-unmodified-since same second", "GET", "If-Unmodified-Since: " + cas + "\r\n", 200, {}, kObsah},
      {"head", "HEAD", "", 200, {{"Content-Length", "100"}, {"Accept-Ranges", "bytes"}}, ""},
      {"head with range", "HEAD", "Range: bytes=0-9\r\n", 206,
       {{"Content-Length", "10"}, {"Content-Range", "bytes 0-9/100"}}, ""},
  };
  for (std::string_view cesta : {"/subor", "/pamat", "/usek"}) {
    // One client runs all the cases of a path, so a reply whose length does not fit its body would
    // disturb the case after it.
    Klient k(server_->port());
    for (const auto& p : pripady) {
      SCOPED_TRACE(std::string(cesta) + ": " + std::string(p.meno));
      // The client must be told about HEAD, because such a reply announces a Content-Length
      // without a body following.
      auto o = k.Ziadaj(Get(cesta, p.hlavicky, p.metoda), p.metoda == "HEAD");
      EXPECT_EQ(o.status, p.status);
      for (const auto& [kluc, hodnota] : p.ma) {
        // Absence is checked with Ma, so a field that is present but empty fails too.
        if (hodnota.empty()) {
          EXPECT_FALSE(o.Ma(kluc)) << kluc;
        } else {
          EXPECT_EQ(o.Pole(kluc), hodnota) << kluc;
        }
      }
      EXPECT_EQ(o.telo, p.telo);
      EXPECT_TRUE(httptest::JeDatum(o.Pole("Date")));
      // Every reply leaves the connection usable for the next one.
      EXPECT_FALSE(o.Ma("Connection"));
    }
  }
}

TEST_F(ServeContentTest, MultipleRanges) {
  for (std::string_view cesta : {"/subor", "/pamat", "/usek"}) {
    SCOPED_TRACE(cesta);
    Klient k(server_->port());
    // The three ranges hold 5 + 5 + 3 = 13 bytes, well under 100, so they are not folded into a
    // whole reply. The suffix "-3" stands for bytes 97-99.
    auto o = k.Ziadaj(Get(cesta, "Range: bytes=0-4, 10-14,-3\r\n"));
    ASSERT_EQ(o.status, 206);
    std::string typ = o.Pole("Content-Type");
    constexpr std::string_view kTyp = "multipart/byteranges; boundary=";
    ASSERT_TRUE(typ.starts_with(kTyp)) << typ;
    // The boundary is random, so it is taken from the reply and then used to build the expected
    // body.
    const std::string hranica = typ.substr(kTyp.size());
    EXPECT_EQ(hranica.size(), 60u);
    EXPECT_EQ(hranica.find_first_not_of("0123456789abcdef"), std::string::npos) << hranica;
    // The length was worked out before any part was sent; this catches a miscount in the part
    // headers or the closing line.
    EXPECT_EQ(o.Pole("Content-Length"), std::to_string(o.telo.size()));
    EXPECT_FALSE(o.chunked);
    // In a multipart reply the ranges are told by the parts, not by the reply's own header.
    EXPECT_FALSE(o.Ma("Content-Range"));

    const std::string want = "--" + hranica +
                             "\r\nContent-Range: bytes 0-4/100\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                             Kus(0, 5) + "\r\n--" + hranica +
                             "\r\nContent-Range: bytes 10-14/100\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                             Kus(10, 5) + "\r\n--" + hranica +
                             "\r\nContent-Range: bytes 97-99/100\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                             Kus(97, 3) + "\r\n--" + hranica + "--\r\n";
    EXPECT_EQ(o.telo, want);

    // HEAD tells the same length without the parts.
    auto h = k.Ziadaj(Get(cesta, "Range: bytes=0-4, 10-14,-3\r\n", "HEAD"), true);
    // Comparing with the GET body works although the boundary differs, because its length is fixed
    // at 60.
    EXPECT_EQ(h.Pole("Content-Length"), std::to_string(want.size()));
    // Each reply draws a new boundary.
    EXPECT_NE(h.Pole("Content-Type"), typ);
  }
}

// Bodies the caller describes differently from the defaults.
TEST(ServeContent, TypesTimesAndEmptyBodies) {
  TestServer s([](ResponseWriter& w, Request& r) {
    Obsah o;
    if (r.path == "/prazdny") {
      // The untouched Obsah is an empty body without a modification time, and the name "x" has no
      // extension to take a type from.
      ServeContent(w, r, "x", o);
    } else if (r.path == "/epocha") {
      // A default time_point of the system clock is the Unix epoch, which counts as an unknown
      // time.
      o.modtime = std::chrono::system_clock::time_point{};
      o.data = "ab";
      o.size = 2;
      ServeContent(w, r, "a.gvc", o);
    } else {
      // The name a.html would give an HTML type, so this value surviving shows that the caller's
      // choice wins.
      w.header().Set("Content-Type", "image/x-vlastny");
      o.data = "abc";
      o.size = 3;
      ServeContent(w, r, "a.html", o);
    }
  });
  Klient k(s.port());
  // No range can overlap an empty body, yet the answer must be 200 rather than 416.
  auto prazdny = k.Ziadaj(Get("/prazdny", "Range: bytes=0-10\r\n"));
  EXPECT_EQ(prazdny.status, 200);
  EXPECT_EQ(prazdny.Pole("Content-Length"), "0");
  EXPECT_EQ(prazdny.Pole("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(prazdny.Ma("Last-Modified"));

  // The date equals the body's time exactly, so a 304 would come back if the epoch were taken for
  // a real time.
  auto epocha = k.Ziadaj(Get("/epocha", "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n"));
  EXPECT_EQ(epocha.status, 200);
  EXPECT_FALSE(epocha.Ma("Last-Modified"));
  EXPECT_EQ(epocha.Pole("Content-Type"), "application/octet-stream");

  // Two ranges of one byte stay within the 3 bytes and give a multipart reply, where the caller's
  // type has to appear in the part headers.
  auto vlastny = k.Ziadaj(Get("/vlastny", "Range: bytes=1-1,2-2\r\n"));
  EXPECT_EQ(vlastny.status, 206);
  EXPECT_NE(vlastny.telo.find("Content-Type: image/x-vlastny\r\n"), std::string::npos);
}

TEST(ServeContent, ParseRange) {
  using detail::Rozsah;
  struct {
    std::string_view in;
    int64_t size;
    // Pairs of start and length, not start and end: "bytes=2-" of 10 bytes is {2, 8}.
    std::vector<Rozsah> want;
    // Left empty, it means that parsing must succeed.
    Error chyba;
  } pripady[] = {
      {"", 10, {}, {}},
      {"bytes=0-0", 10, {{0, 1}}, {}},
      {"bytes=2-", 10, {{2, 8}}, {}},
      {"bytes=-3", 10, {{7, 3}}, {}},
      {"bytes=-20", 10, {{0, 10}}, {}},
      {"bytes=-0", 10, {{10, 0}}, {}},
      {"bytes=+1-2", 10, {{1, 2}}, {}},
      {"bytes=1-2,,5-", 10, {{1, 2}, {5, 5}}, {}},
      {"bytes=10-,1-1", 10, {{1, 1}}, {}},
      {"bytes=10-", 10, {}, detail::ErrNoOverlap},
      {"bytes=10-,20-", 10, {}, detail::ErrNoOverlap},
      {"bytes=1", 10, {}, detail::ErrInvalidRange},
      {"bytes=--1", 10, {}, detail::ErrInvalidRange},
      {"bytes=-", 10, {}, detail::ErrInvalidRange},
      {"bytes=3-2", 10, {}, detail::ErrInvalidRange},
      {"bytes=1-x", 10, {}, detail::ErrInvalidRange},
      {"bytes=99999999999999999999-", 10, {}, detail::ErrInvalidRange},
      {"Bytes=0-1", 10, {}, detail::ErrInvalidRange},
  };
  // Ranges starting past the end are skipped while another one fits: "bytes=10-,1-1" leaves {1,
  // 1}, and only "bytes=10-,20-" is ErrNoOverlap. A suffix longer than the body is cut to it, so
  // "-20" gives {0, 10}, while "-0" gives an empty range at the end.
  for (const auto& p : pripady) {
    auto v = detail::ParseRange(p.in, p.size);
    if (p.chyba) {
      // Stops the test on an unexpected success, since v.error() may only be read when there is no
      // value.
      ASSERT_FALSE(v) << p.in;
      EXPECT_EQ(v.error(), p.chyba) << p.in;
    } else {
      ASSERT_TRUE(v) << p.in;
      EXPECT_EQ(*v, p.want) << p.in;
    }
  }
}

}  // namespace
}  // namespace http
