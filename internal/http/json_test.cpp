/*
 * Checks status, headers and exact body bytes of JSON replies on an in-memory writer, for
 * encodings that succeed and ones that fail.
 */
#include "internal/http/json.hpp"

#include <gtest/gtest.h>

#include "internal/http/httptest/zaznam.hpp"

namespace http {
namespace {

using httptest::Zaznam;

TEST(JsonOdpoved, JsonReplies) {
  Zaznam w;
  JsonChyba(w, 404, "nič <tu> & \"tam\"\n");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.sent().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.sent().Get("Cache-Control"), "no-cache");
  EXPECT_EQ(w.body, R"j({"error":"nič \u003ctu\u003e \u0026 \"tam\"\n"})j");

  // The caller's 200 must give way to 500, and the encoder's message must not reach the client.
  Zaznam zla;
  Json(zla, 200, zaklad::Zle(zaklad::Error::New("json: unsupported value: NaN")));
  EXPECT_EQ(zla.status(), 500);
  EXPECT_EQ(zla.body, "json\n");
  EXPECT_EQ(zla.sent().Get("Content-Type"), "text/plain; charset=utf-8");
}

// A writer left with an open record is an encoding failure, not half a body.
TEST(JsonOdpoved, UnfinishedWriterIsAFailure) {
  // The key has no value and the object stays open, so Finish inside Json must fail.
  std::string telo;
  zaklad::json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  Zaznam w;
  Json(w, 200, jw, telo);
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body, "json\n");
}

}  // namespace
}  // namespace http
