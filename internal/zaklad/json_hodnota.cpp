// json::Value: access to the tree, member matching and decoding into Go types.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/json_strom.hpp"

namespace zaklad::json {

using detail::Strom;
using detail::Uzol;

namespace detail {

// Gives typed access to a parsed tree, in which a Value is a tree pointer plus a node index and a
// Value without a tree reads as null. Numbers stay as source text until asked for; this function
// converts them, giving a signed infinity and *mimo on overflow but a plain signed zero on
// underflow. The decoders below turn null or an absent member into the zero value and a wrong kind
// into a TypeError. Lookups by name fold case and let the last matching member win.
double CisloZLexemu(std::string_view lexem, bool* mimo) {
  *mimo = false;
  double v = 0;
  auto r = std::from_chars(lexem.data(), lexem.data() + lexem.size(), v);
  if (r.ec != std::errc::result_out_of_range) return v;
  // Out of range either way: the decimal exponent of the first significant digit tells
  // an overflow from an underflow, which are far apart.
  const bool zaporne = lexem.front() == '-';
  size_t i = zaporne ? 1 : 0;
  // Power of ten that puts the point just before the first significant digit: 123 gives 3, 0.005
  // gives -2.
  long long rad = 0;
  if (lexem[i] != '0') {
    while (i < lexem.size() && lexem[i] >= '0' && lexem[i] <= '9') ++i, ++rad;
  } else {
    ++i;
    if (i < lexem.size() && lexem[i] == '.') {
      ++i;
      while (i < lexem.size() && lexem[i] == '0') ++i, --rad;
    }
  }
  while (i < lexem.size() && lexem[i] != 'e' && lexem[i] != 'E') ++i;
  long long exp = 0;
  if (i < lexem.size()) {
    ++i;
    const bool zaporny_exp = lexem[i] == '-';
    if (lexem[i] == '+' || lexem[i] == '-') ++i;
    for (; i < lexem.size(); ++i) {
      // Growth stops once exp reaches 1e9, so an exponent of any length stays below 1e10 and
      // cannot overflow.
      if (exp < 1'000'000'000) exp = exp * 10 + (lexem[i] - '0');
    }
    if (zaporny_exp) exp = -exp;
  }
  // Only the sign matters, as the value is known to be far out of range: 1e400 gives 1 + 400 =
  // 401, an overflow, and 5e-400 gives 1 - 400 = -399, an underflow.
  if (rad + exp > 0) {
    *mimo = true;
    return zaporne ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return zaporne ? -0.0 : 0.0;
}

}  // namespace detail

std::string TypeError::Text() const {
  if (!record_.empty() || !field_.empty()) {
    return "json: cannot unmarshal " + value_ + " into Go struct field " + record_ + "." + field_ + " of type " + type_;
  }
  return "json: cannot unmarshal " + value_ + " into Go value of type " + type_;
}

Error InField(const Error& err, std::string_view record, std::string_view field) {
  // The cast gives null for other errors and for an empty one, so both pass through unchanged.
  const auto* t = dynamic_cast<const TypeError*>(err.uzol());
  if (!t) return err;
  std::string cesta(field);
  // Callers add names from the inside out: a first call with "b" and an outer one with "a" give
  // the path "a.b", and the outer record replaces the inner one.
  if (!t->field().empty()) cesta += "." + t->field();
  return MakeError<TypeError>(t->value(), t->type(), std::string(record), std::move(cesta));
}

namespace {

std::string_view Druh(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::String: return "string";
    case Value::Typ::Number: return "number";
    case Value::Typ::Bool: return "bool";
    case Value::Typ::Array: return "array";
    case Value::Typ::Object: return "object";
    case Value::Typ::Null: break;
  }
  return "null";
}

}  // namespace

Error MakeTypeError(const Value& v, std::string_view type) {
  return MakeError<TypeError>(std::string(Druh(v)), std::string(type));
}

// --- Value ---------------------------------------------------------------------------

const Uzol* Value::uzol() const { return strom_ ? &strom_->uzly[uzol_] : nullptr; }

Value::Typ Value::typ() const { return strom_ ? uzol()->typ : Typ::Null; }

std::string_view Value::Raw() const { return strom_ ? strom_->Raw(*uzol()) : std::string_view("null"); }

bool Value::boolean() const { return typ() == Typ::Bool && uzol()->pravda; }

std::string_view Value::lexeme() const { return typ() == Typ::Number ? Raw() : std::string_view(); }

// Overflow comes back as an infinity with no error, and a value that is not a number gives 0.
// Double below is the variant that reports both.
double Value::number() const {
  if (typ() != Typ::Number) return 0;
  bool mimo;
  return detail::CisloZLexemu(Raw(), &mimo);
}

std::string_view Value::text() const {
  if (typ() != Typ::String) return {};
  const Uzol& u = *uzol();
  return strom_->Zobraz(detail::Text{u.a, u.b, u.v_textoch});
}

size_t Value::Size() const {
  const Typ t = typ();
  // The field b is a member count only in containers; in a string node it helps locate the text,
  // hence the test of the kind first.
  return t == Typ::Array || t == Typ::Object ? uzol()->b : 0;
}

Value Value::At(size_t i) const {
  if (i >= Size()) return Value();
  // Children are reached through clenovia, where those of one container lie side by side from
  // index a; the nodes themselves need not be adjacent.
  return Value(strom_, strom_->clenovia[uzol()->a + i].uzol);
}

std::string_view Value::Key(size_t i) const {
  if (typ() != Typ::Object || i >= Size()) return {};
  return strom_->Zobraz(strom_->clenovia[uzol()->a + i].kluc);
}

std::vector<Value> Value::Elements() const {
  std::vector<Value> out;
  out.reserve(Size());
  for (size_t i = 0; i < Size(); ++i) out.push_back(At(i));
  return out;
}

std::vector<std::pair<std::string_view, Value>> Value::Members() const {
  std::vector<std::pair<std::string_view, Value>> out;
  if (typ() != Typ::Object) return out;
  out.reserve(Size());
  for (size_t i = 0; i < Size(); ++i) out.emplace_back(Key(i), At(i));
  return out;
}

std::optional<Value> Value::Member(std::string_view name) const {
  if (typ() != Typ::Object) return std::nullopt;
  // Searching from the end makes the last match win, and a folded match counts as much as an exact
  // one: in {"a":1,"A":2} the name "a" finds 2.
  for (size_t i = Size(); i-- > 0;) {
    std::string_view k = Key(i);
    if (k == name || EqualFold(k, name)) return At(i);
  }
  return std::nullopt;
}

namespace {

Value ZoZapisu(std::string text) {
  // The writer's output is valid JSON; parsing it gives a tree whose Raw() is that text.
  auto v = Parse(text);
  return v ? *v : Value();
}

}  // namespace

Value Value::FromString(std::string_view s) {
  std::string out;
  detail::PridajRetazec(out, s, true);
  return ZoZapisu(std::move(out));
}

Value Value::FromInt(int64_t v) { return ZoZapisu(std::to_string(v)); }
Value Value::FromUint(uint64_t v) { return ZoZapisu(std::to_string(v)); }
Value Value::FromBool(bool v) { return ZoZapisu(v ? "true" : "false"); }

Vysledok<Value> Value::FromDouble(double v) {
  std::string out;
  Writer w(out);
  w.Double(v);
  // The Writer refuses NaN and the infinities, which have no JSON form, so this is the one From
  // function that can fail.
  if (Error e = w.Finish()) return Zle(std::move(e));
  return ZoZapisu(std::move(out));
}

// --- matching ------------------------------------------------------------------------

namespace {

// The smallest rune of r's simple case-folding orbit, for the letters we match.
char32_t Zloz(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 0x20 : r;
  // 0xF7 is the division sign, not a letter. 0xDF and 0xFF stay as they are, since their capitals
  // lie outside this block and are mapped down to them below.
  if (r < 0x100) return r >= 0xE0 && r <= 0xFE && r != 0xF7 ? r - 0x20 : r;
  if (r < 0x180) {
    switch (r) {
      case 0x130: case 0x131: case 0x138: case 0x149: return r;  // no simple folding
      case 0x178: return 0xFF;
      case 0x17F: return 'S';
      default: break;
    }
    // Latin Extended-A pairs capital and small letters; in these two runs the capital
    // is the odd one.
    if ((r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E)) return r & 1 ? r : r - 1;
    // Here the capital is the even one of the pair: 0x101 becomes 0x100. In the runs above 0x13A
    // becomes 0x139.
    return r & ~char32_t{1};
  }
  switch (r) {
    case 0x212A: return 'K';    // Kelvin sign
    case 0x212B: return 0xC5;   // Angstrom sign
    case 0x1E9E: return 0xDF;   // capital sharp s
    case 0x039C: case 0x03BC: return 0xB5;  // Greek mu, with the micro sign
    default: return r;
  }
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  // Two indices are needed because equal letters may differ in length: "k" is one byte and the
  // Kelvin sign three. Both strings must be used up for a match.
  while (i < a.size() && j < b.size()) {
    auto [ra, na] = DecodeRune(a, i);
    auto [rb, nb] = DecodeRune(b, j);
    if (ra != rb && Zloz(ra) != Zloz(rb)) return false;
    i += na;
    j += nb;
  }
  return i == a.size() && j == b.size();
}

std::vector<std::optional<Value>> MatchFields(const Value& object, std::initializer_list<std::string_view> fields) {
  std::vector<std::optional<Value>> out(fields.size());
  for (size_t m = 0; m < object.Size() && object.typ() == Value::Typ::Object; ++m) {
    std::string_view k = object.Key(m);
    size_t ciel = fields.size();
    size_t f = 0;
    for (std::string_view pole : fields) {
      if (pole == k) {
        ciel = f;
        break;
      }
      // Only the first folded match is kept, and the loop goes on in case an exact one follows.
      // With fields "ID" and "id", the key "id" picks the second and "Id" the first.
      if (ciel == fields.size() && EqualFold(pole, k)) ciel = f;
      ++f;
    }
    // A later member overwrites an earlier one for the same field, even if the earlier name was
    // the exact one. Fields without a member stay empty.
    if (ciel < fields.size()) out[ciel] = object.At(m);
  }
  return out;
}

// --- decoding into Go types ----------------------------------------------------------

Vysledok<std::string> String(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Null: return std::string();
    case Value::Typ::String: return std::string(v.text());
    default: return Zle(MakeTypeError(v, "string"));
  }
}

Vysledok<double> Double(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Null: return 0.0;
    case Value::Typ::Number: {
      bool mimo;
      double d = detail::CisloZLexemu(v.lexeme(), &mimo);
      if (mimo) return Zle(MakeError<TypeError>("number " + std::string(v.lexeme()), "float64"));
      return d;
    }
    default: return Zle(MakeTypeError(v, "float64"));
  }
}

namespace {

template <class T>
Vysledok<T> Cele(const Value& v, std::string_view typ) {
  switch (v.typ()) {
    case Value::Typ::Null: return T{0};
    case Value::Typ::Number: {
      std::string_view s = v.lexeme();
      T n{};
      auto r = std::from_chars(s.data(), s.data() + s.size(), n);
      // The whole lexeme must be used: 1.5 and 1e3 stop early and fail although 1e3 is a whole
      // number. A minus sign fails for unsigned types.
      if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return Zle(MakeError<TypeError>("number " + std::string(s), std::string(typ)));
      }
      return n;
    }
    default: return Zle(MakeTypeError(v, typ));
  }
}

}  // namespace

Vysledok<int64_t> Int64(const Value& v) { return Cele<int64_t>(v, "int64"); }
Vysledok<uint64_t> Uint64(const Value& v) { return Cele<uint64_t>(v, "uint64"); }

Vysledok<bool> Bool(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Null: return false;
    case Value::Typ::Bool: return v.boolean();
    default: return Zle(MakeTypeError(v, "bool"));
  }
}

Vysledok<std::string> String(const std::optional<Value>& v) { return v ? String(*v) : std::string(); }
Vysledok<double> Double(const std::optional<Value>& v) { return v ? Double(*v) : 0.0; }
Vysledok<int64_t> Int64(const std::optional<Value>& v) { return v ? Int64(*v) : int64_t{0}; }
Vysledok<uint64_t> Uint64(const std::optional<Value>& v) { return v ? Uint64(*v) : uint64_t{0}; }
Vysledok<bool> Bool(const std::optional<Value>& v) { return v ? Bool(*v) : false; }

Error CheckAny(const Value& v) {
  const Strom* t = detail::Pristup::strom(v);
  if (!t) return {};
  const uint32_t od = detail::Pristup::index(v);
  // The nodes of a subtree fill the index range from its root up to koniec, so a flat loop covers
  // nested values without recursion.
  for (uint32_t i = od; i < t->uzly[od].koniec; ++i) {
    const Uzol& u = t->uzly[i];
    if (u.typ != Value::Typ::Number) continue;
    bool mimo;
    detail::CisloZLexemu(t->Raw(u), &mimo);
    if (mimo) return MakeError<TypeError>("number " + std::string(t->Raw(u)), "float64");
  }
  return {};
}

Vysledok<std::map<std::string, Value>> Map(const Value& v) {
  std::map<std::string, Value> out;
  if (v.IsNull()) return out;
  if (v.typ() != Value::Typ::Object) return Zle(MakeTypeError(v, "map[string]interface {}"));
  // The check spans the whole subtree, so {"a":{"b":1e400}} is refused here even though only the
  // top level is unpacked.
  if (Error e = CheckAny(v)) return Zle(std::move(e));
  // Names are compared exactly, so "a" and "A" stay separate entries; of equal names the last
  // value remains.
  for (size_t i = 0; i < v.Size(); ++i) out.insert_or_assign(std::string(v.Key(i)), v.At(i));
  return out;
}

}  // namespace zaklad::json
