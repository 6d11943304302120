// JSON as the program reads and writes it, with the observable behaviour of Go's
// encoding/json: the same accepted syntax and error texts, the same string escapes and
// number forms, records in declaration order and maps with sorted keys.
//
//   auto v = json::Parse(telo);                  // json.Unmarshal into a generic value
//   auto meno = json::String(v->Member("name")); // a record field, matched as Go does
//
//   std::string out;
//   json::Writer w(out);
//   w.BeginObject(); w.Key("ok"); w.Bool(true); w.EndObject();
//   if (Error e = w.Finish()) ...
//
// Nothing here throws. A Value is immutable, so copies of it may be read from any number
// of threads; a Writer belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/zaklad/chyba.hpp"

namespace zaklad::json {

// Go nests at most this many arrays and objects; a deeper input is a syntax error.
inline constexpr size_t kMaxHlbka = 10000;
// The largest input Parse and ParseFirst accept (offsets inside a Value are 32-bit).
inline constexpr size_t kMaxVstup = size_t{1} << 30;

// json.SyntaxError: a message and the number of bytes read when the error was found.
class SyntaxError final : public Error::Uzol {
 public:
  SyntaxError(std::string sprava, size_t offset) : sprava_(std::move(sprava)), offset_(offset) {}
  std::string Text() const override { return sprava_; }
  size_t offset() const { return offset_; }

 private:
  std::string sprava_;
  size_t offset_;
};

// json.UnmarshalTypeError: a JSON value that does not fit the type it is decoded into.
// value is "string", "number", "number 1.5", "bool", "array" or "object"; type is the Go
// name of the target ("int64", "string", "map[string]interface {}"). A field of a record
// adds the record's name and the dotted path of JSON names.
class TypeError final : public Error::Uzol {
 public:
  TypeError(std::string value, std::string type, std::string record = {}, std::string field = {})
      : value_(std::move(value)), type_(std::move(type)), record_(std::move(record)), field_(std::move(field)) {}
  std::string Text() const override;
  const std::string& value() const { return value_; }
  const std::string& type() const { return type_; }
  const std::string& record() const { return record_; }
  const std::string& field() const { return field_; }

 private:
  std::string value_, type_, record_, field_;
};

class Value;

namespace detail {
struct Strom;
struct Uzol;
struct Pristup;
}  // namespace detail

// A TypeError for v decoded into the Go type `type`.
Error MakeTypeError(const Value& v, std::string_view type);
// The error Go's decoder reports when err happened inside field `field` of record
// `record`: a TypeError gets the record's name and the field in front of its path
// ("Zapis" + "ops" + its own "op" gives "Go struct field Zapis.ops.op"); any other error
// is returned unchanged.
Error InField(const Error& err, std::string_view record, std::string_view field);

// A parsed JSON value together with its source text.
//
// A Value is a handle to an immutable tree that all Values taken from it share; the tree
// lives as long as any of them. The string_views it hands out (Raw, text, keys) point into
// that tree and stay valid while this Value (or another handle to the same tree) lives.
class Value {
 public:
  enum class Typ : uint8_t { Null, Bool, Number, String, Array, Object };

  // null
  Value() = default;

  // Values made the way the encoder writes them; Raw() is that encoding.
  static Value FromString(std::string_view s);
  static Value FromInt(int64_t v);
  static Value FromUint(uint64_t v);
  static Value FromBool(bool v);
  // NaN and the infinities are an error, as in encoding.
  static Vysledok<Value> FromDouble(double v);

  Typ typ() const;
  bool IsNull() const { return typ() == Typ::Null; }

  // The exact bytes of this value in its source ("null" for a default Value).
  std::string_view Raw() const;

  // Bool: the value; false for other types.
  bool boolean() const;
  // Number: its text as written, and the nearest double (±infinity when out of range,
  // zero when too small). Other types: empty and 0.
  std::string_view lexeme() const;
  double number() const;
  // String: the decoded text. Escapes are resolved; invalid UTF-8 and lone surrogates
  // are U+FFFD, as Go decodes them. Other types: empty.
  std::string_view text() const;

  // Array: the number of elements; Object: the number of members (duplicates counted);
  // otherwise 0.
  size_t Size() const;
  // Element i of an array, or the value of member i of an object (i < Size()).
  Value At(size_t i) const;
  // Key of member i of an object, decoded like text().
  std::string_view Key(size_t i) const;
  std::vector<Value> Elements() const;
  std::vector<std::pair<std::string_view, Value>> Members() const;

  // The member a Go record field named `name` would take: the last member whose key is
  // name or equal to it under case folding (EqualFold); a later case-insensitive match
  // wins over an earlier exact one, since each member sets the field in turn. nullopt
  // when none matches or this is not an object. For a record with field names that
  // fold alike, use MatchFields.
  std::optional<Value> Member(std::string_view name) const;

 private:
  friend struct detail::Pristup;
  Value(std::shared_ptr<const detail::Strom> strom, uint32_t uzol) : strom_(std::move(strom)), uzol_(uzol) {}
  const detail::Uzol* uzol() const;

  std::shared_ptr<const detail::Strom> strom_;
  uint32_t uzol_ = 0;
};

// json.Unmarshal's syntax: exactly one value, white space around it allowed.
Vysledok<Value> Parse(std::string_view text);
// json.Decoder.Decode on a complete input: the first value; whatever follows it is not
// looked at. *consumed (when given) is the offset just after the value. An input of only
// white space gives ErrEOF, one that ends inside the first value ErrUnexpectedEOF.
Vysledok<Value> ParseFirst(std::string_view text, size_t* consumed = nullptr);

// json.Compact: the value without insignificant white space, otherwise byte for byte.
Vysledok<std::string> Compact(std::string_view raw);

// Go's case-insensitive match of member keys to field names: equal after simple case
// folding of ASCII and Latin letters (Latin-1, Latin Extended-A), with the Kelvin sign
// equal to k, long s (ſ) to s, the Angstrom sign to å, capital sharp s to ß and micro
// sign to Greek mu.
bool EqualFold(std::string_view a, std::string_view b);

// Assigns the members of an object to the fields of a record the way Go's decoder does:
// a key equal to a field name goes to that field, else to the first field (in the given
// order) it matches case-insensitively; when several members go to one field, the last
// wins. Result i is the value for field i (nullopt when no member went there).
std::vector<std::optional<Value>> MatchFields(const Value& object, std::initializer_list<std::string_view> fields);

// Decoding one value into a field of a Go type. null leaves the field at its zero value,
// and an absent member (nullopt) is the same. Other JSON types are a TypeError.
Vysledok<std::string> String(const Value& v);
Vysledok<double> Double(const Value& v);
// An integer lexeme in range; a fraction, an exponent or an out-of-range number fails.
Vysledok<int64_t> Int64(const Value& v);
Vysledok<uint64_t> Uint64(const Value& v);
Vysledok<bool> Bool(const Value& v);
Vysledok<std::string> String(const std::optional<Value>& v);
Vysledok<double> Double(const std::optional<Value>& v);
Vysledok<int64_t> Int64(const std::optional<Value>& v);
Vysledok<uint64_t> Uint64(const std::optional<Value>& v);
Vysledok<bool> Bool(const std::optional<Value>& v);

// Checks that v decodes into Go's interface{}: every number in it fits a double. This is
// the one failure Unmarshal into a generic value adds to the syntax.
Error CheckAny(const Value& v);
// v decoded into map[string]interface{}: members by key, the last of a repeated key
// winning; null gives an empty map; anything but an object is a TypeError.
Vysledok<std::map<std::string, Value>> Map(const Value& v);

struct Options {
  // json.MarshalIndent(v, "", "  "): one element or member per line, ": " after keys,
  // empty objects and arrays as {} and [].
  bool indent = false;
  // <, > and & in strings (raw values included) as \u003c, \u003e, \u0026, as Marshal
  // does by default; off is Encoder.SetEscapeHTML(false).
  bool escape_html = true;
};

// Builds one JSON value by appending to a string, with Go's encoding rules. Commas (and
// in indent mode the line breaks) are inserted by the writer.
//
// The first failure (NaN, an invalid raw value, calls out of order) is kept: the string
// is cut back to its length when the Writer was made and later calls do nothing. The
// string must outlive the Writer and is not to be touched while the Writer works on it.
class Writer {
 public:
  explicit Writer(std::string& out, Options options = {});
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member; only inside an object, before each value.
  void Key(std::string_view key);

  void String(std::string_view s);
  void Int(int64_t v);
  void Uint(uint64_t v);
  // Go's float64: the shortest text that reads back, exponent form below 1e-6 and from
  // 1e21 on (1e-7, 1e+21), otherwise plain decimals (1001, 0.000001). NaN and the
  // infinities fail with "json: unsupported value: NaN" (+Inf, -Inf).
  void Double(double v);
  void Bool(bool v);
  void Null();
  // A json.RawMessage: copied compacted, otherwise byte for byte (except the HTML
  // escapes when they are on); an empty raw is null. Invalid JSON fails with
  // "json: error calling MarshalJSON for type json.RawMessage: " + the syntax error.
  void Raw(std::string_view raw);

  // A parsed value as Go re-encodes a generic value: objects with keys sorted by bytes
  // and repeated keys reduced to the last, numbers as float64, strings re-escaped.
  void Write(const Value& v);
  // A Go map[string]...: keys in byte order.
  void Write(const std::map<std::string, Value>& m);
  // nlohmann values: json objects come out sorted by key (a Go map), ordered_json objects
  // in insertion order (a Go record). Integers are written as integers.
  void Write(const nlohmann::json& v);
  void Write(const nlohmann::ordered_json& v);

  // The first failure, or none.
  const Error& error() const { return err_; }
  // The first failure, or an error when the value is not complete.
  Error Finish();

 private:
  struct Uroven {
    bool objekt;
    bool ma_kluc;  // object: a key was written and waits for its value
    size_t pocet;
  };
  bool PredHodnotou();
  void PoHodnote();
  void Zlyhaj(Error e);
  void NovyRiadok(size_t hlbka);
  template <class J>
  void ZapisNlohmann(const J& v);

  std::string& out_;
  size_t zaciatok_;
  Options o_;
  std::vector<Uroven> zasobnik_;
  bool hotovo_ = false;
  Error err_;
};

// The whole encoding of a value, or the writer's failure.
Vysledok<std::string> Encode(const Value& v, Options options = {});
Vysledok<std::string> Encode(const std::map<std::string, Value>& m, Options options = {});
Vysledok<std::string> Encode(const nlohmann::json& v, Options options = {});
Vysledok<std::string> Encode(const nlohmann::ordered_json& v, Options options = {});

}  // namespace zaklad::json
