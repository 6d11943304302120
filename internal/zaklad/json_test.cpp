/*
 * Checks the JSON library against the results Go's encoding/json gives: accepted input, error
 * texts, number forms, escapes and field matching. Most tests run a table of cases through Parse,
 * ParseFirst, Compact, Encode or a Writer and compare exact text, so a changed character in a
 * message or an escape fails here. Parsed text becomes a tree that Value handles read, and the
 * decoders turn those handles into plain C++ values. A Writer appends to a string its caller owns
 * and keeps a failure until Finish, which has to be called to learn of it. Tests share no state,
 * and the last one reads a single tree from several threads.
 */
#include "internal/zaklad/json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zaklad::json {
namespace {

// Puts hlbka copies of otvor before hlbka copies of zavri, so depth 2 with brackets gives [[]].
// Depth 0 gives an empty string, which is not valid JSON.
std::string Nested(size_t hlbka, std::string_view otvor, std::string_view zavri) {
  std::string s;
  for (size_t i = 0; i < hlbka; ++i) s += otvor;
  for (size_t i = 0; i < hlbka; ++i) s += zavri;
  return s;
}

// --- parsing ---------------------------------------------------------------------------

TEST(JsonParse, KeepsSourceTextAndStructure) {
  // Declared outside the inner block so that it is still there once v and zdroj are destroyed.
  std::optional<Value> a;
  {
    // The blanks at both ends matter: Raw of the root must leave them out, while the blanks
    // between its tokens must stay.
    std::string zdroj = R"(  {"a" : [1, -2.5e3, "x\u00e9"], "b": {"c": null}, "d": true, "a": false}  )";
    auto v = Parse(zdroj);
    ASSERT_TRUE(v) << v.error().Text();
    EXPECT_EQ(v->typ(), Value::Typ::Object);
    EXPECT_EQ(v->Raw(), R"({"a" : [1, -2.5e3, "x\u00e9"], "b": {"c": null}, "d": true, "a": false})");
    ASSERT_EQ(v->Size(), 4u);  // the repeated "a" is kept
    EXPECT_EQ(v->Key(0), "a");
    EXPECT_EQ(v->Key(3), "a");
    EXPECT_TRUE(v->At(2).boolean());
    EXPECT_EQ(v->At(1).Member("c")->typ(), Value::Typ::Null);
    a = v->At(0);
    // The new content has the same length, so the string's buffer is reused. A tree that only
    // pointed into it would now show # characters in the checks below.
    zdroj.assign(zdroj.size(), '#');  // the tree holds its own copy
  }
  // The element outlives the parsed root and the source string.
  ASSERT_EQ(a->typ(), Value::Typ::Array);
  // Raw gives the source spelling, with the escape still undecoded; text() below gives the decoded
  // form of the same element.
  EXPECT_EQ(a->Raw(), R"([1, -2.5e3, "x\u00e9"])");
  ASSERT_EQ(a->Size(), 3u);
  EXPECT_EQ(a->At(1).lexeme(), "-2.5e3");
  EXPECT_EQ(a->At(1).number(), -2500);
  EXPECT_EQ(a->At(2).Raw(), R"("x\u00e9")");
  EXPECT_EQ(a->At(2).text(), "xé");
  // The copy has to keep the tree alive by itself, because reset drops the last other handle to
  // it.
  Value kopia = *a;
  a.reset();
  EXPECT_EQ(kopia.Elements().size(), 3u);
  EXPECT_EQ(kopia.At(0).Raw(), "1");
}

TEST(JsonParse, DecodesStringsAsGo) {
  struct Pripad {
    std::string token;
    std::string text;
  };
  const Pripad pripady[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u010D")", "éč"},
      {"\"čšž\"", "čšž"},
      {R"("\ud83d\ude00")", "😀"},
      {R"("\ud800")", "\uFFFD"},                   // lone high surrogate
      {R"("\udc00x")", "\uFFFDx"},                 // lone low surrogate
      {R"("\ud800\u0041")", "\uFFFDA"},            // the next escape is decoded on its own
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
      {"\"a\xff" "b\"", "a\uFFFDb"},               // invalid byte
      {"\"\xe2\x82\"", "\uFFFD\uFFFD"},            // cut sequence: one U+FFFD per byte
      {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},  // surrogate encoded in UTF-8
      {"\"\xc0\x80\"", "\uFFFD\uFFFD"},            // overlong
  };
  for (const auto& p : pripady) {
    auto v = Parse(p.token);
    ASSERT_TRUE(v) << p.token << ": " << v.error().Text();
    EXPECT_EQ(v->text(), p.text) << p.token;
    // Decoding must not touch the raw text, not even where text() had to put in U+FFFD.
    EXPECT_EQ(v->Raw(), p.token);
    // Keys decode the same way.
    auto o = Parse("{" + p.token + ":1}");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Key(0), p.text) << p.token;
  }
}

TEST(JsonParse, NumbersToDouble) {
  struct Pripad {
    const char* lexeme;
    double hodnota;
  };
  // Range is no matter for Parse: 1e400 is accepted and reads as infinity, and 1e-400 reads as
  // zero with its sign kept. In -0.0000e999 the digits are all zero, so the huge exponent must not
  // count as overflow.
  const Pripad pripady[] = {
      {"0", 0}, {"-0", -0.0}, {"1.5", 1.5}, {"1E2", 100}, {"1e+2", 100}, {"25e-1", 2.5},
      {"1e-400", 0}, {"-1e-400", -0.0}, {"1e400", std::numeric_limits<double>::infinity()},
      {"-0.0000e999", -0.0}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& p : pripady) {
    auto v = Parse(p.lexeme);
    ASSERT_TRUE(v) << p.lexeme;
    EXPECT_EQ(v->lexeme(), p.lexeme);
    EXPECT_EQ(v->number(), p.hodnota) << p.lexeme;
    // The comparison above treats 0.0 and -0.0 as equal, so only the sign bit shows that the minus
    // was kept.
    EXPECT_EQ(std::signbit(v->number()), std::signbit(p.hodnota)) << p.lexeme;
  }
}

TEST(JsonParse, SyntaxErrorsHaveGoTexts) {
  struct Pripad {
    std::string vstup;
    std::string chyba;
  };
  // Where the input stops decides the text. Between tokens, after a complete number in an array or
  // inside plain string text it is "unexpected end of JSON input"; in an unfinished number,
  // literal or escape the end is reported as a blank character, as for "-" or "tr". A leading 0 is
  // a complete number, so in 01 the 1 is blamed as a character after the value. Bytes from 0x80 up
  // are named as the code point of the same number, so 0xC3 shows as Ã.
  const Pripad pripady[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t\r", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      {"[1", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"\v1", "invalid character '\\v' looking for beginning of value"},
      {"\xc3", "invalid character 'Ã' looking for beginning of value"},
      {"\x80", "invalid character '\\u0080' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{x", "invalid character 'x' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"[1]]", "invalid character ']' after top-level value"},
      {"-", "invalid character ' ' in numeric literal"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e", "invalid character ' ' in exponent of numeric literal"},
      {"1e+", "invalid character ' ' in exponent of numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"[-", "invalid character ' ' in numeric literal"},
      {"t", "invalid character ' ' in literal true (expecting 'r')"},
      {"[tr", "invalid character ' ' in literal true (expecting 'u')"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"nUll", "invalid character 'U' in literal null (expecting 'u')"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\'")", "invalid character '\\'' in string escape code"},
      {R"("\)", "invalid character ' ' in string escape code"},
      {R"("\u12)", "invalid character ' ' in \\u hexadecimal character escape"},
      {R"("\u12x4")", "invalid character 'x' in \\u hexadecimal character escape"},
  };
  for (const auto& p : pripady) {
    auto v = Parse(p.vstup);
    ASSERT_FALSE(v) << p.vstup;
    EXPECT_EQ(v.error().Text(), p.chyba) << p.vstup;
    // The text alone is not enough: callers can ask for the error by type, so it has to be a
    // SyntaxError as well.
    EXPECT_NE(As<SyntaxError>(v.error()), nullptr) << p.vstup;
    // Compact validates with the same scanner.
    auto c = Compact(p.vstup);
    ASSERT_FALSE(c) << p.vstup;
    EXPECT_EQ(c.error().Text(), p.chyba) << p.vstup;
  }
  auto v = Parse("1 2");
  // The offset counts the bytes read including the offending one: the 2 is at index 2, so the
  // offset is 3.
  EXPECT_EQ(As<SyntaxError>(v.error())->offset(), 3u);
}

TEST(JsonParse, NestingIsLimitedWithoutRecursion) {
  // The limit is inclusive: kMaxHlbka open arrays still parse, and one more fails.
  auto hranica = Parse(Nested(kMaxHlbka, "[", "]"));
  ASSERT_TRUE(hranica) << hranica.error().Text();
  auto kod = Encode(*hranica);  // the encoder walks it without recursion too
  ASSERT_TRUE(kod);
  EXPECT_EQ(*kod, Nested(kMaxHlbka, "[", "]"));

  auto hlbsie = Parse(Nested(kMaxHlbka + 1, "[", "]"));
  ASSERT_FALSE(hlbsie);
  EXPECT_EQ(hlbsie.error().Text(), "invalid character '[' exceeded max depth");

  std::string objekty;
  // These objects are never closed. Expecting the depth error rather than an end-of-input error
  // proves that the scan stops at the limit instead of reading on to the end.
  for (int i = 0; i < 200000; ++i) objekty += R"({"a":)";
  EXPECT_EQ(Parse(objekty).error().Text(), "invalid character '{' exceeded max depth");
  EXPECT_EQ(ParseFirst(objekty).error().Text(), "invalid character '{' exceeded max depth");
  EXPECT_EQ(Compact(Nested(kMaxHlbka + 1, "[", "]")).error().Text(), "invalid character '[' exceeded max depth");
}

TEST(JsonParseFirst, TakesTheFirstValueOnly) {
  struct Pripad {
    std::string vstup;
    std::string raw;
    size_t koniec;
  };
  // koniec is the offset just past the value, counted from the start of the input and not from the
  // start of the value: for "  123abc" it is 2 blanks plus 3 digits, so 5. Text after the value is
  // not checked, so a number may run straight into letters.
  const Pripad pripady[] = {
      {R"({"a":1} trailing garbage {)", R"({"a":1})", 7},
      {"  123abc", "123", 5},
      {"\"x\"y", "\"x\"", 3},
      {"truex", "true", 4},
      {"[1,2]]", "[1,2]", 5},
      {"1 2", "1", 1},
      {"-0.5e1", "-0.5e1", 6},
  };
  for (const auto& p : pripady) {
    size_t koniec = 0;
    auto v = ParseFirst(p.vstup, &koniec);
    ASSERT_TRUE(v) << p.vstup << ": " << v.error().Text();
    EXPECT_EQ(v->Raw(), p.raw) << p.vstup;
    EXPECT_EQ(koniec, p.koniec) << p.vstup;
  }
}

TEST(JsonParseFirst, EndOfInputErrors) {
  // With nothing but white space there is no value at all, which gives ErrEOF. A caller reading
  // values one after another can tell this clean end from a value that was cut off.
  for (std::string vstup : {"", " \n "}) {
    auto v = ParseFirst(vstup);
    ASSERT_FALSE(v);
    EXPECT_TRUE(Is(v.error(), ErrEOF)) << v.error().Text();
    EXPECT_EQ(v.error().Text(), "EOF");
  }
  // Here a value has begun, so the end of input gives ErrUnexpectedEOF. That includes "-" and
  // "tru", for which Parse reports a blank character in the literal instead.
  for (std::string vstup : {R"({"a":)", "-", "tru", R"("abc)", "[1", "1.", R"("\u00)"}) {
    auto v = ParseFirst(vstup);
    ASSERT_FALSE(v) << vstup;
    EXPECT_TRUE(Is(v.error(), ErrUnexpectedEOF)) << vstup << ": " << v.error().Text();
  }
  // A syntax error inside the first value is still a syntax error.
  EXPECT_EQ(ParseFirst("[1,]x").error().Text(), "invalid character ']' looking for beginning of value");
}

// --- compact and raw ---------------------------------------------------------------------

TEST(JsonCompact, RemovesOnlyInsignificantSpace) {
  struct Pripad {
    std::string vstup;
    std::string vystup;
  };
  // Only white space outside strings goes. Key order, the number spelling 1.50E+02, escapes and
  // even an invalid byte or a raw U+2028 come through unchanged, unlike in Encode, which writes
  // values anew.
  const Pripad pripady[] = {
      {" { \"a\" : [ 1 , 2 ] ,\n\t\"b\" : \"x y\" } ", R"({"a":[1,2],"b":"x y"})"},
      {R"({"b":1.50E+02,"a":"\u00e9\/<&>"})", R"({"b":1.50E+02,"a":"\u00e9\/<&>"})"},
      {"[\"\xff\xe2\x80\xa8\"]", "[\"\xff\xe2\x80\xa8\"]"},  // bytes kept as they are
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"  -0 ", "-0"},
  };
  for (const auto& p : pripady) {
    auto c = Compact(p.vstup);
    ASSERT_TRUE(c) << p.vstup << ": " << c.error().Text();
    EXPECT_EQ(*c, p.vystup);
  }
}

// --- encoding ----------------------------------------------------------------------------

TEST(JsonEncode, StringEscapes) {
  struct Pripad {
    std::string vstup;
    std::string html;   // Marshal's default
    std::string plain;  // SetEscapeHTML(false)
  };
  const Pripad pripady[] = {
      {"abc", R"("abc")", R"("abc")"},
      {"a\"b\\c/", R"("a\"b\\c/")", R"("a\"b\\c/")"},
      {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")", R"("\u0008\u000c")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\"", "\"\x7f\""},
      {"<a>&", R"("\u003ca\u003e\u0026")", R"("<a>&")"},
      {"\u2028\u2029", R"("\u2028\u2029")", R"("\u2028\u2029")"},
      {"čšž😀", "\"čšž😀\"", "\"čšž😀\""},
      {"a\xff" "b", R"("a\ufffdb")", R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& p : pripady) {
    std::string out;
    Writer w(out);
    w.String(p.vstup);
    // Finish returns an Error that is true on failure, hence the check for false. Calls such as
    // String do not report anything themselves.
    ASSERT_FALSE(w.Finish());
    EXPECT_EQ(out, p.html) << p.vstup;

    std::string plain;
    Writer wp(plain, {.escape_html = false});
    wp.String(p.vstup);
    ASSERT_FALSE(wp.Finish());
    EXPECT_EQ(plain, p.plain) << p.vstup;
  }
  // Keys follow the same rules.
  std::string out;
  Writer w(out);
  w.BeginObject();
  w.Key("<\xff>");
  w.Int(1);
  w.EndObject();
  ASSERT_FALSE(w.Finish());
  EXPECT_EQ(out, R"({"\u003c\ufffd\u003e":1})");
}

TEST(JsonEncode, DoublesInGoForm) {
  struct Pripad {
    double v;
    std::string text;
  };
  // Plain digits are used from 1e-6 up to but not including 1e21, and an exponent outside that
  // range; nextafter gives the largest double below 1e-6 to test that edge. A negative exponent
  // has no padding zero: 1e-7, not 1e-07. 9007199254740993 is 2^53 + 1, which no double can hold,
  // so the literal itself is already 9007199254740992.
  const Pripad pripady[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1001.0, "1001"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {123456789.0, "123456789"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1.2345e-10, "-1.2345e-10"},
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9007199254740992"},
      {123456789012345678.0, "123456789012345680"},
      // Shortest digits padded with zeros, not the double's exact value 590295810358705651712.
      {590295810358705651712.0, "590295810358705700000"},
      {0.0125, "0.0125"},
  };
  for (const auto& p : pripady) {
    std::string out;
    Writer w(out);
    w.Double(p.v);
    ASSERT_FALSE(w.Finish()) << p.text;
    EXPECT_EQ(out, p.text);
  }
  // JSON has no spelling for these values, so writing one is an error and not a null.
  const std::pair<double, std::string> nekonecne[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& [v, chyba] : nekonecne) {
    // The buffer starts with text of its own to show that a failure removes what this writer
    // added, here the opening bracket and the 1, and leaves earlier content alone.
    std::string out = "pred:";
    Writer w(out);
    w.BeginArray();
    w.Int(1);
    w.Double(v);
    w.EndArray();
    EXPECT_EQ(w.Finish().Text(), chyba);
    EXPECT_EQ(out, "pred:");  // cut back to where the writer started
    EXPECT_EQ(Value::FromDouble(v).error().Text(), chyba);
  }
}

TEST(JsonEncode, IntegersAndLiterals) {
  std::string out;
  Writer w(out);
  w.BeginArray();
  // The extremes of both integer types. 18446744073709551615 has no exact double, so a path
  // through double would change its digits.
  w.Int(std::numeric_limits<int64_t>::min());
  w.Uint(std::numeric_limits<uint64_t>::max());
  w.Bool(false);
  w.Null();
  w.EndArray();
  ASSERT_FALSE(w.Finish());
  EXPECT_EQ(out, "[-9223372036854775808,18446744073709551615,false,null]");
}

// The same value written compact and indented, with a raw value in the middle.
void ZapisVzor(Writer& w) {
  // Follows the order a Writer demands: inside an object each value comes right after its Key, and
  // each Begin has its End. The caller must still call Finish.
  w.BeginObject();
  w.Key("a");
  w.Int(1);
  w.Key("b");
  w.BeginArray();
  w.String("x");
  w.BeginObject();
  w.Key("c");
  w.Null();
  w.EndObject();
  w.EndArray();
  // Empty containers stay on one line as {} and [] even in the indented form, so both kinds are
  // written here.
  w.Key("prazdny");
  w.BeginObject();
  w.EndObject();
  w.Key("pole");
  w.BeginArray();
  w.EndArray();
  w.Key("raw");
  // The string inside holds a colon, a comma, a bracket and an escaped quote. Code that adds or
  // drops white space must track where strings begin and end, or it would split this one.
  w.Raw(R"( { "y" : [ 1 , "a:b,[c]\"" ] , "z" : { } } )");
  w.EndObject();
}

TEST(JsonWriter, CompactAndIndentedForms) {
  std::string kompaktne;
  Writer k(kompaktne);
  ZapisVzor(k);
  ASSERT_FALSE(k.Finish());
  EXPECT_EQ(kompaktne, R"({"a":1,"b":["x",{"c":null}],"prazdny":{},"pole":[],"raw":{"y":[1,"a:b,[c]\""],"z":{}}})");

  std::string odsadene;
  Writer o(odsadene, {.indent = true});
  ZapisVzor(o);
  ASSERT_FALSE(o.Finish());
  // The raw value takes on the depth at which it stands: its members are indented by four blanks
  // and its closing brace by two, as if written with single calls.
  EXPECT_EQ(odsadene,
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    \"x\",\n"
            "    {\n"
            "      \"c\": null\n"
            "    }\n"
            "  ],\n"
            "  \"prazdny\": {},\n"
            "  \"pole\": [],\n"
            "  \"raw\": {\n"
            "    \"y\": [\n"
            "      1,\n"
            "      \"a:b,[c]\\\"\"\n"
            "    ],\n"
            "    \"z\": {}\n"
            "  }\n"
            "}");

  std::string top;
  // At the top level the raw value starts from depth 0, so its elements get two blanks and its
  // closing bracket none.
  Writer t(top, {.indent = true});
  t.Raw("[1,[]]");
  ASSERT_FALSE(t.Finish());
  EXPECT_EQ(top, "[\n  1,\n  []\n]");
}

TEST(JsonWriter, RawValues) {
  struct Pripad {
    std::string raw;
    std::string html;
    std::string plain;
  };
  // Escaping for HTML reaches into raw values too, and here it also covers U+2028 and U+2029,
  // which stay as bytes when it is off; String escapes those two in both modes. An invalid byte is
  // kept, where String would replace it. Empty raw text stands for null.
  const Pripad pripady[] = {
      // Not reordered, not re-normalised: only compacted.
      {R"({"b" : 1.50 , "a":"\u00e9\/", "b": 2})", R"({"b":1.50,"a":"\u00e9\/","b":2})",
       R"({"b":1.50,"a":"\u00e9\/","b":2})"},
      {R"("<&>")", R"("\u003c\u0026\u003e")", R"("<&>")"},
      {"\"\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u2028\u2029")", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"\"\xff\"", "\"\xff\"", "\"\xff\""},
      {"", "null", "null"},
  };
  for (const auto& p : pripady) {
    std::string out;
    Writer w(out);
    w.Raw(p.raw);
    ASSERT_FALSE(w.Finish()) << p.raw;
    EXPECT_EQ(out, p.html) << p.raw;
    std::string plain;
    Writer wp(plain, {.escape_html = false});
    wp.Raw(p.raw);
    ASSERT_FALSE(wp.Finish()) << p.raw;
    EXPECT_EQ(plain, p.plain) << p.raw;
  }

  // A single blank is an error although empty text is not: only a zero length is taken as null.
  for (std::string zly : {"x", "{", " ", "1 2"}) {
    std::string out = "{}";
    Writer w(out);
    w.BeginObject();
    w.Key("args");
    w.Raw(zly);
    w.EndObject();
    Error e = w.Finish();
    ASSERT_TRUE(e) << zly;
    // The error wraps the one Parse gives for the same text, so the expected message is built from
    // it. The next check shows that the SyntaxError can still be found through the wrapper.
    EXPECT_EQ(e.Text(), "json: error calling MarshalJSON for type json.RawMessage: " + Parse(zly).error().Text());
    EXPECT_NE(As<SyntaxError>(e), nullptr);
    EXPECT_EQ(out, "{}");
  }
}

TEST(JsonWriter, CallsOutOfOrderFail) {
  using Krok = void (*)(Writer&);
  // Each case is a list of calls, replayed in order on a new writer. The lambdas capture nothing,
  // which lets them convert to the plain function pointer Krok. The sixth case ends an object
  // whose last key has no value yet.
  const std::vector<std::vector<Krok>> pripady = {
      {[](Writer& w) { w.BeginObject(); }, [](Writer& w) { w.Int(1); }},                      // value without key
      {[](Writer& w) { w.Key("a"); }},                                                       // key outside object
      {[](Writer& w) { w.BeginArray(); }, [](Writer& w) { w.Key("a"); }},                    // key in array
      {[](Writer& w) { w.Int(1); }, [](Writer& w) { w.Int(2); }},                            // two values
      {[](Writer& w) { w.BeginArray(); }, [](Writer& w) { w.EndObject(); }},                 // wrong end
      {[](Writer& w) { w.BeginObject(); }, [](Writer& w) { w.Key("a"); }, [](Writer& w) { w.EndObject(); }},
      {[](Writer& w) { w.BeginArray(); }},                                                   // unfinished
  };
  for (size_t i = 0; i < pripady.size(); ++i) {
    std::string out = "x";
    Writer w(out);
    for (Krok k : pripady[i]) k(w);
    w.Null();  // ignored after a failure
    EXPECT_TRUE(w.Finish()) << i;
    EXPECT_EQ(out, "x") << i;
  }
  std::string out;
  Writer prazdny(out);
  // A writer that was given no value fails too, because empty output is not a JSON document.
  EXPECT_TRUE(prazdny.Finish());
}

TEST(JsonEncode, GenericValueAsGoReencodesIt) {
  // Encoding a Value writes it anew instead of copying its source. Keys are sorted by their bytes,
  // so Y comes before y and é after c; the later of the two b members wins; numbers get their
  // shortest form, so 1e2 becomes 100 and 0.10 becomes 0.1, while -0 keeps its sign.
  auto v = Parse(R"({"b":1.0,"a":[1e2,"\u003c",-0],"b":2,"c":{"z":null,"y":true,"Y":1},"\u00e9":0.10})");
  ASSERT_TRUE(v);
  auto kod = Encode(*v);
  ASSERT_TRUE(kod) << kod.error().Text();
  EXPECT_EQ(*kod, R"({"a":[100,"\u003c",-0],"b":2,"c":{"Y":1,"y":true,"z":null},"é":0.1})");

  // Parse lets the number through, as it checks only syntax. The range error appears when the
  // number has to become a double.
  auto velke = Parse(R"({"a":[1e400]})");
  ASSERT_TRUE(velke);
  EXPECT_EQ(Encode(*velke).error().Text(), "json: cannot unmarshal number 1e400 into Go value of type float64");
  EXPECT_EQ(Encode(Value()).value(), "null");
}

TEST(JsonEncode, MadeValues) {
  // A made value behaves like a parsed one: Raw is its escaped JSON form, and text() is the
  // decoded string, in which the invalid byte has already become U+FFFD.
  Value s = Value::FromString("<č\xff>");
  EXPECT_EQ(s.Raw(), R"("\u003cč\ufffd\u003e")");
  EXPECT_EQ(s.text(), "<č\uFFFD>");
  EXPECT_EQ(Value::FromInt(-5).Raw(), "-5");
  EXPECT_EQ(Value::FromInt(-5).number(), -5);
  EXPECT_EQ(Value::FromUint(18446744073709551615u).Raw(), "18446744073709551615");
  EXPECT_EQ(Value::FromBool(true).Raw(), "true");
  EXPECT_TRUE(Value::FromBool(true).boolean());
  EXPECT_EQ(Value::FromDouble(1e21)->Raw(), "1e+21");
  EXPECT_EQ(Value().Raw(), "null");
  EXPECT_TRUE(Value().IsNull());
}

// --- members and decoding into Go types -------------------------------------------------

TEST(JsonMember, GoFieldMatching) {
  // raw is the source text of the member expected to be found, or nullopt when no member matches.
  struct Pripad {
    std::string objekt;
    std::string meno;
    std::optional<std::string> raw;
  };
  // An exact match does not beat a later one that differs in case: {"meno":1,"MENO":2} gives 2.
  // Folding goes beyond ASCII, so the Kelvin sign matches k and the long s matches S, but the
  // dotless ı does not match i. A value that is not an object has no members, and "0" is not taken
  // as an array index.
  const Pripad pripady[] = {
      {R"({"meno":1})", "meno", "1"},
      {R"({"MENO":1})", "meno", "1"},
      {R"({"meno":1,"MENO":2})", "meno", "2"},  // each member sets the field; the last wins
      {R"({"MENO":1,"meno":2})", "meno", "2"},
      {R"({"a":1,"b":3,"a":2})", "a", "2"},
      {R"({"Kľúč":1})", "kĽÚČ", "1"},
      {R"({"mená":1})", "MENÁ", "1"},
      {R"({"\u212aey":1})", "key", "1"},  // Kelvin sign
      {R"({"ſtav":1})", "STAV", "1"},     // long s
      {R"({"x":1})", "y", std::nullopt},
      {R"({"men":1})", "meno", std::nullopt},
      {R"({"ı":1})", "i", std::nullopt},
      {R"([1])", "0", std::nullopt},
      {R"("meno")", "meno", std::nullopt},
  };
  for (const auto& p : pripady) {
    auto v = Parse(p.objekt);
    ASSERT_TRUE(v) << p.objekt;
    auto m = v->Member(p.meno);
    // Stops the test on a mismatch, so the expected text below is read only when there is one.
    ASSERT_EQ(m.has_value(), p.raw.has_value()) << p.objekt << " " << p.meno;
    if (m) {
      EXPECT_EQ(m->Raw(), *p.raw) << p.objekt << " " << p.meno;
    }
  }
}

TEST(JsonMember, ExactNameBeatsCaseInsensitiveAcrossFields) {
  auto v = Parse(R"({"id":1,"ID":2,"iD":3,"nic":4})");
  ASSERT_TRUE(v);
  // The result has one entry per name, in the order of the names. Id and ID fold alike, so for a
  // member without an exact match the first of them is taken: id sets entry 0 to 1, ID sets entry
  // 1 to 2, then iD overwrites entry 0 with 3.
  auto polia = MatchFields(*v, {"Id", "ID", "chyba"});
  ASSERT_EQ(polia.size(), 3u);
  // "id" and "iD" fold to the first field, "ID" is exactly the second.
  EXPECT_EQ(polia[0]->Raw(), "3");
  EXPECT_EQ(polia[1]->Raw(), "2");
  EXPECT_FALSE(polia[2]);
}

TEST(JsonMember, EqualFold) {
  // The row with × and ÷ guards against a shortcut: their code points, U+00D7 and U+00F7, differ
  // by 0x20 just as many Latin letter pairs do, yet they are not two cases of one letter.
  const std::tuple<std::string, std::string, bool> pripady[] = {
      {"", "", true},         {"a", "A", true},         {"a", "", false},      {"ab", "a", false},
      {"ÿ", "Ÿ", true},       {"ß", "ẞ", true},         {"µ", "μ", true},      {"Å", "å", true},
      {"K", "k", true},       {"ĳ", "Ĳ", true},         {"ž", "Ž", true},      {"ĺ", "Ĺ", true},
      {"×", "÷", false},      {"a", "á", false},        {"\xff", "\xfe", true},  // both are U+FFFD
  };
  for (const auto& [a, b, rovne] : pripady) {
    EXPECT_EQ(EqualFold(a, b), rovne) << a << " " << b;
    // Swapped arguments must give the same answer.
    EXPECT_EQ(EqualFold(b, a), rovne) << b << " " << a;
  }
}

TEST(JsonDecode, IntoGoTypes) {
  struct Pripad {
    std::string json;
    std::string int64;  // the value or the error text
    std::string uint64;
    std::string retazec;
    std::string boolean;
  };
  const std::string u = "json: cannot unmarshal ";
  // A value of the wrong kind is named by its kind alone, while a number that does not fit is
  // quoted as it was spelled. 9223372036854775808 is 2^63, one too many for int64 but fine for
  // uint64. Integers are judged by spelling, so 1e3 is refused although it is a whole number, and
  // -0 is refused for uint64 only. null gives the zero value of each type.
  const Pripad pripady[] = {
      {"1", "1", "1", u + "number into Go value of type string", u + "number into Go value of type bool"},
      {"-0", "0", u + "number -0 into Go value of type uint64", u + "number into Go value of type string",
       u + "number into Go value of type bool"},
      {"-9223372036854775808", "-9223372036854775808", u + "number -9223372036854775808 into Go value of type uint64",
       u + "number into Go value of type string", u + "number into Go value of type bool"},
      {"9223372036854775808", u + "number 9223372036854775808 into Go value of type int64", "9223372036854775808",
       u + "number into Go value of type string", u + "number into Go value of type bool"},
      {"1.5", u + "number 1.5 into Go value of type int64", u + "number 1.5 into Go value of type uint64",
       u + "number into Go value of type string", u + "number into Go value of type bool"},
      {"1e3", u + "number 1e3 into Go value of type int64", u + "number 1e3 into Go value of type uint64",
       u + "number into Go value of type string", u + "number into Go value of type bool"},
      {R"("5")", u + "string into Go value of type int64", u + "string into Go value of type uint64", "5",
       u + "string into Go value of type bool"},
      {"true", u + "bool into Go value of type int64", u + "bool into Go value of type uint64",
       u + "bool into Go value of type string", "true"},
      {"[]", u + "array into Go value of type int64", u + "array into Go value of type uint64",
       u + "array into Go value of type string", u + "array into Go value of type bool"},
      {"{}", u + "object into Go value of type int64", u + "object into Go value of type uint64",
       u + "object into Go value of type string", u + "object into Go value of type bool"},
      {"null", "0", "0", "", "false"},
  };
  // Turns a result of any of the tested types into text, so that one table column can hold either
  // a value or an error.
  auto text = [](const auto& r) -> std::string {
    if (!r) return r.error().Text();
    // The branches are chosen at compile time because std::to_string has no overload for a string.
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>) {
      return *r;
    } else if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, bool>) {
      // Without a branch of its own a bool would go through std::to_string and come out as 1 or 0.
      return *r ? "true" : "false";
    } else {
      return std::to_string(*r);
    }
  };
  for (const auto& p : pripady) {
    auto v = Parse(p.json);
    ASSERT_TRUE(v) << p.json;
    EXPECT_EQ(text(Int64(*v)), p.int64) << p.json;
    EXPECT_EQ(text(Uint64(*v)), p.uint64) << p.json;
    EXPECT_EQ(text(String(*v)), p.retazec) << p.json;
    EXPECT_EQ(text(Bool(*v)), p.boolean) << p.json;
  }
  EXPECT_EQ(Double(*Parse("2.5")).value(), 2.5);
  // A number too small for a double quietly becomes zero; one too large, as in the next line, is
  // an error.
  EXPECT_EQ(Double(*Parse("1e-400")).value(), 0);
  EXPECT_EQ(Double(*Parse("-1e400")).error().Text(), u + "number -1e400 into Go value of type float64");
  EXPECT_EQ(Double(*Parse("\"1\"")).error().Text(), u + "string into Go value of type float64");
  // An absent member is the zero value.
  EXPECT_EQ(Int64(std::optional<Value>()).value(), 0);
  EXPECT_EQ(String(std::optional<Value>()).value(), "");
  EXPECT_EQ(Bool(std::optional<Value>()).value(), false);
  EXPECT_EQ(Double(std::optional<Value>()).value(), 0);
}

TEST(JsonDecode, FieldContextOfTypeErrors) {
  auto v = Parse(R"({"id":"7","op":5})");
  ASSERT_TRUE(v);
  Error id = Int64(v->Member("id")).error();
  EXPECT_EQ(InField(id, "Op", "id").Text(), "json: cannot unmarshal string into Go struct field Op.id of type int64");
  // A record decoded inside another one: the outer record's name and the path of fields.
  Error op = InField(InField(String(v->Member("op")).error(), "bezID", "op"), "PoziadavkaZapis", "ops");
  // The second InField replaces the record name bezID with the outer one and puts its field in
  // front of the path, so op becomes ops.op. Calls must therefore go from the innermost record
  // outwards.
  EXPECT_EQ(op.Text(), "json: cannot unmarshal number into Go struct field PoziadavkaZapis.ops.op of type string");
  ASSERT_NE(As<TypeError>(op), nullptr);
  EXPECT_EQ(As<TypeError>(op)->type(), "string");
  Error ine = Error::New("ine");
  // An error that is not a TypeError comes back unchanged, so a caller can pass whatever error it
  // got.
  EXPECT_EQ(InField(ine, "A", "b"), ine);
}

TEST(JsonSettings, ReadSetOneKeyWriteSortedIndented) {
  // port appears twice and the map keeps the later value, 8472. The keys of x are out of order to
  // show that sorting also applies to nested objects.
  auto v = Parse(R"({"vydania_cas":"2026-01-01T00:00:00Z", "port": 8471.0, "x":{"b":[],"a":{}}, "port": 8472})");
  ASSERT_TRUE(v);
  auto m = Map(*v);
  ASSERT_TRUE(m) << m.error().Text();
  (*m)["telemetria"] = Value::FromString("ano");
  auto kod = Encode(*m, {.indent = true});
  ASSERT_TRUE(kod) << kod.error().Text();
  EXPECT_EQ(*kod,
            "{\n"
            "  \"port\": 8472,\n"
            "  \"telemetria\": \"ano\",\n"
            "  \"vydania_cas\": \"2026-01-01T00:00:00Z\",\n"
            "  \"x\": {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  }\n"
            "}");

  // null is accepted as an empty map, while an array is a type error.
  EXPECT_TRUE(Map(*Parse("null"))->empty());
  EXPECT_EQ(Map(*Parse("[]")).error().Text(), "json: cannot unmarshal array into Go value of type map[string]interface {}");
  // Map checks the numbers inside nested values as well, so the overflow is reported here and not
  // first when the map is encoded.
  EXPECT_EQ(Map(*Parse(R"({"a":[2e308]})")).error().Text(),
            "json: cannot unmarshal number 2e308 into Go value of type float64");
  EXPECT_EQ(Encode(std::map<std::string, Value>{}).value(), "{}");
}

TEST(JsonNlohmann, MapsSortedRecordsInOrder) {
  // nlohmann::json keeps object keys sorted, whereas ordered_json below keeps the order of
  // insertion; Encode follows the order each one holds. Strings and doubles get the same Go forms
  // as elsewhere, such as 1e+21.
  nlohmann::json mapa = {{"b", 1}, {"a", "<x>"}, {"c", {1.5, true, nullptr, 1e21}},
                         {"u", std::numeric_limits<uint64_t>::max()}, {"i", -3}};
  EXPECT_EQ(Encode(mapa).value(), R"({"a":"\u003cx\u003e","b":1,"c":[1.5,true,null,1e+21],"i":-3,"u":18446744073709551615})");

  nlohmann::ordered_json zaznam;
  zaznam["typ"] = "stav";
  zaznam["adapter"] = "cad";
  zaznam["data"] = nlohmann::ordered_json::object();
  zaznam["zoznam"] = nlohmann::ordered_json::array();
  EXPECT_EQ(Encode(zaznam).value(), R"({"typ":"stav","adapter":"cad","data":{},"zoznam":[]})");
  EXPECT_EQ(Encode(zaznam, {.indent = true}).value(),
            "{\n  \"typ\": \"stav\",\n  \"adapter\": \"cad\",\n  \"data\": {},\n  \"zoznam\": []\n}");

  EXPECT_EQ(Encode(nlohmann::json(std::nan(""))).error().Text(), "json: unsupported value: NaN");
  // Binary is a kind of value nlohmann has and JSON lacks, so it is refused by name.
  EXPECT_EQ(Encode(nlohmann::json::binary({1, 2})).error().Text(), "json: unsupported type: binary");

  // Inside a record written with our own calls.
  std::string out;
  Writer w(out);
  w.BeginObject();
  w.Key("cfg");
  // Write puts the whole nlohmann value in the place of one value, so it needs a Key before it
  // inside an object like the other value calls.
  w.Write(nlohmann::json{{"z", 1}, {"a", 2}});
  w.EndObject();
  ASSERT_FALSE(w.Finish());
  EXPECT_EQ(out, R"({"cfg":{"a":2,"z":1}})");
}

TEST(JsonConcurrent, OneTreeReadFromManyThreads) {
  auto v = Parse(R"({"zoznam":[1,2,3,{"meno":"x"}],"ine":"y"})");
  ASSERT_TRUE(v);
  std::vector<std::thread> vlakna;
  // One counter per thread: different elements of a vector of int may be written at the same time
  // without a lock. A vector of bool would pack its elements together and lose that guarantee.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each thread has its own handle, but the handles share one tree, which is what the test is
    // about. t is captured by value because the loop goes on changing it; ok may be captured by
    // reference because the threads are joined before it goes away.
    vlakna.emplace_back([kopia = *v, &ok, t] {
      for (int i = 0; i < 2000; ++i) {
        Value z = *kopia.Member("zoznam");
        auto kod = Encode(z);
        // Member matches MENO to meno by folding, so the threads run the lookup code as well as
        // the encoder. Only a round in which both results are right is counted.
        if (kod && *kod == R"([1,2,3,{"meno":"x"}])" && z.At(3).Member("MENO")->text() == "x") ++ok[t];
      }
    });
  }
  // Joining comes before the counters are read, as it makes the threads' writes visible here.
  // Destroying a thread that was not joined would also end the program.
  for (auto& t : vlakna) t.join();
  for (int n : ok) EXPECT_EQ(n, 2000);
}

}  // namespace
}  // namespace zaklad::json
