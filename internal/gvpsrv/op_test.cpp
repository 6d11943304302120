/*
 * Checks how the text of one write operation becomes an Op, and the exact messages for input that
 * is refused. Two helpers parse the text and run DekodujOp: one expects success and returns the
 * operation, the other returns the error's text. The inputs must be valid JSON, so that each
 * failure comes from the decoder and not from the parser.
 */
#include <gtest/gtest.h>

#include "internal/gvpsrv/vnutorne.hpp"

namespace gvpsrv {
namespace {

Op dekoduj(std::string_view text) {
  auto v = zaklad::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto op = DekodujOp(*v);
  // The message is built only when the expectation fails, so error() is not called on a successful
  // result.
  EXPECT_TRUE(op.has_value()) << text << ": " << op.error().Text();
  // After a failure the test goes on with an empty Op, so its other expectations are still
  // reported.
  return op.value_or(Op{});
}

std::string chyba(std::string_view text) {
  auto v = zaklad::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto op = DekodujOp(*v);
  // A text that no expected message equals, so a case that wrongly decodes shows up as a mismatch.
  if (op) return "(no error)";
  return op.error().Text();
}

TEST(DekodujOp, PoliaAIdentifikatory) {
  Op a = dekoduj(R"({"op":"insert","tabulka":"gv_body","ref":"B","data":{"nazov":"x","cislo":1001}})");
  EXPECT_EQ(a.Op_, "insert");
  EXPECT_EQ(a.Tabulka, "gv_body");
  EXPECT_EQ(a.Ref, "B");
  EXPECT_FALSE(a.ID.has_value());
  ASSERT_TRUE(a.Data.has_value());
  EXPECT_EQ(a.Data->Size(), 2u);

  // Keys are matched ignoring case, the last member wins, unknown ones are ignored.
  Op b = dekoduj(R"({"OP":"update","Tabulka":"gv_body","id":7,"id":9,"navyse":[1]})");
  EXPECT_EQ(b.Op_, "update");
  EXPECT_EQ(b.Tabulka, "gv_body");
  EXPECT_EQ(b.ID, 9);

  Op c = dekoduj(R"({"op":"delete","id":{"$ref":"B"}})");
  // An id given as an object fills IDRef and leaves ID unset; the two are never both set.
  EXPECT_EQ(c.IDRef, "B");
  EXPECT_FALSE(c.ID.has_value());

  // A null member counts the same as a missing one.
  Op d = dekoduj(R"({"op":"delete","id":null,"ref":null,"data":null})");
  EXPECT_FALSE(d.ID.has_value());
  EXPECT_EQ(d.IDRef, "");
  EXPECT_EQ(d.Ref, "");
  EXPECT_FALSE(d.Data.has_value());

  // An empty ref name means no id at all.
  Op e = dekoduj(R"({"id":{"$ref":""}})");
  EXPECT_FALSE(e.ID.has_value());
  EXPECT_EQ(e.IDRef, "");

  // The smallest 64-bit value must pass whole, without a detour through a double.
  EXPECT_EQ(dekoduj(R"({"id":-9223372036854775808})").ID, INT64_MIN);
}

TEST(DekodujOp, Chyby) {
  // The edge cases: 9223372036854775808 is one more than the largest int64, and 1e400 is beyond
  // the range of a double (about 1.8e308).
  const std::pair<const char*, const char*> pripady[] = {
      {R"({"ref":""})", "ref musí byť neprázdny reťazec"},
      {R"({"ref":5})", "ref musí byť neprázdny reťazec"},
      {R"({"id":{"$ref":5}})", R"(id: čakám číslo alebo {"$ref": meno})"},
      {R"({"id":1.5})", "id: čakám celé číslo (json: cannot unmarshal number 1.5 into Go value of type int64)"},
      {R"({"id":"7"})", "id: čakám celé číslo (json: cannot unmarshal string into Go value of type int64)"},
      {R"({"id":9223372036854775808})",
       "id: čakám celé číslo (json: cannot unmarshal number 9223372036854775808 into Go value of type int64)"},
      {R"({"id":[1]})", "id: čakám celé číslo (json: cannot unmarshal array into Go value of type int64)"},
      {R"({"op":1})", "json: cannot unmarshal number into Go struct field bezID.op of type string"},
      {R"({"tabulka":true})", "json: cannot unmarshal bool into Go struct field bezID.tabulka of type string"},
      {R"({"data":[1]})",
       "json: cannot unmarshal array into Go struct field bezID.data of type map[string]interface {}"},
      {R"({"data":{"x":1e400}})", "json: cannot unmarshal number 1e400 into Go struct field bezID.data of type float64"},
  };
  for (const auto& [vstup, sprava] : pripady) EXPECT_EQ(chyba(vstup), sprava) << vstup;

  // The client errors answer 400; the decoder's own ones are left to the body's decoding.
  auto v = zaklad::json::Parse(R"({"ref":""})");
  auto op = DekodujOp(*v);
  ASSERT_FALSE(op.has_value());
  const auto* k = zaklad::As<ChybaKlienta>(op.error());
  // Null would mean that the ref message came as some other error type than ChybaKlienta.
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->StatusKod(), 0);
}

}  // namespace
}  // namespace gvpsrv
