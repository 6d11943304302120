// Writing JSON: Go's string escapes and float64 form, the Writer, and Encode.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/json_skener.hpp"
#include "internal/zaklad/json_strom.hpp"

namespace zaklad::json {
namespace detail {
namespace {

// Produces JSON text in the form Go's encoder gives it. The Writer appends to a string owned by
// the caller and keeps a stack of open containers, from which it derives commas, line breaks and
// whether a key or a value may come next. The first error is kept, cuts the output back to where
// the Writer began and turns later calls into no-ops, so callers may check just once, with Finish.
// Encode runs a whole value through a Writer and returns either the text or that error.
constexpr char kHex[] = "0123456789abcdef";

void NovyRiadok(std::string& out, size_t hlbka) {
  out += '\n';
  out.append(2 * hlbka, ' ');
}

}  // namespace

void PridajRetazec(std::string& out, std::string_view s, bool html) {
  out += '"';
  // zac marks the first byte not yet copied. Plain bytes are only stepped over, and each escape
  // first copies the run from zac to i, then moves zac past the escaped character.
  size_t zac = 0;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && !(html && (c == '<' || c == '>' || c == '&'))) {
        ++i;
        continue;
      }
      out.append(s.substr(zac, i - zac));
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:  // \b and \f too, as \u0008 and \u000c
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      zac = ++i;
      continue;
    }
    auto [r, n] = DecodeRune(s, i);
    if (r == 0xFFFD && n == 1) {
      out.append(s.substr(zac, i - zac));
      // An invalid byte is replaced on its own, one escape per byte. A properly encoded U+FFFD has
      // length 3 and is copied unchanged.
      out += "\\ufffd";
      zac = ++i;
      continue;
    }
    // Line and paragraph separators are valid JSON but end a line in JavaScript.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.substr(zac, i - zac));
      out += "\\u202";
      out += kHex[r & 15];
      i += static_cast<size_t>(n);
      zac = i;
      continue;
    }
    i += static_cast<size_t>(n);
  }
  out.append(s.substr(zac));
  out += '"';
}

void PridajDouble(std::string& out, double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));  // [-]d[.ddd]e±XX, shortest digits
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  std::string cifry(s.substr(0, e));
  // Removing the point leaves bare digits: 1234.5 prints as 1.2345e+03 and gives "12345" with exp
  // 3.
  if (cifry.size() > 1) cifry.erase(1, 1);
  int exp = 0;
  // The sign after the 'e' is skipped and applied afterwards, because from_chars does not accept a
  // leading '+'.
  std::from_chars(s.data() + e + 2, s.data() + s.size(), exp);
  if (s[e + 1] == '-') exp = -exp;

  const double abs = std::fabs(v);
  // Zero is kept out of the exponent form, which its size would otherwise select; a negative zero
  // ends up as -0.
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    out += cifry[0];
    if (cifry.size() > 1) {
      out += '.';
      out.append(cifry, 1);
    }
    // Go pads the exponent to two digits and then drops the zero again for e-0X;
    // positive exponents here are never below 21.
    out += exp < 0 ? "e-" : "e+";
    out += std::to_string(exp < 0 ? -exp : exp);
    return;
  }
  // Three layouts follow from it: 0.00012 has bodka -3 and gets three zeros after "0."; 1200 has
  // digits "12" and bodka 4, so two zeros are appended; 1234.5 has bodka 4 of 5 digits and is
  // split.
  const long bodka = exp + 1;  // digits before the decimal point
  const auto dlzka = static_cast<long>(cifry.size());
  if (bodka <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-bodka), '0');
    out += cifry;
  } else if (bodka >= dlzka) {
    out += cifry;
    out.append(static_cast<size_t>(bodka - dlzka), '0');
  } else {
    out.append(cifry, 0, static_cast<size_t>(bodka));
    out += '.';
    out.append(cifry, static_cast<size_t>(bodka));
  }
}

// Expects compact, valid JSON: quotes and brackets are trusted to match, and there is no white
// space to skip. hlbka is the depth at which the value itself stands.
void PridajOdsadene(std::string& out, std::string_view k, size_t hlbka) {
  for (size_t i = 0; i < k.size(); ++i) {
    const char c = k[i];
    switch (c) {
      case '"': {
        // A backslash is skipped together with the byte after it, so an escaped quote does not end
        // the string and brackets or commas inside it are not laid out.
        size_t j = i + 1;
        while (k[j] != '"') j += k[j] == '\\' ? 2 : 1;
        out.append(k.substr(i, j - i + 1));
        i = j;
        break;
      }
      case '{':
      case '[':
        out += c;
        // An empty container is closed at once and stays on one line, leaving hlbka unchanged.
        if (i + 1 < k.size() && (k[i + 1] == '}' || k[i + 1] == ']')) {
          out += k[++i];
        } else {
          NovyRiadok(out, ++hlbka);
        }
        break;
      case ',':
        out += ',';
        NovyRiadok(out, hlbka);
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        NovyRiadok(out, --hlbka);
        out += c;
        break;
      default:
        out += c;
    }
  }
}

}  // namespace detail

// --- Writer --------------------------------------------------------------------------

Writer::Writer(std::string& out, Options options) : out_(out), zaciatok_(out.size()), o_(options) {}

void Writer::Zlyhaj(Error e) {
  if (err_) return;
  err_ = std::move(e);
  // Only text added by this Writer is cut off; what the string held before construction stays.
  out_.resize(zaciatok_);
}

void Writer::NovyRiadok(size_t hlbka) { detail::NovyRiadok(out_, hlbka); }

// Runs before every value, checks that one is allowed here and writes the separator an array
// element needs. On false the caller must write nothing.
bool Writer::PredHodnotou() {
  if (err_) return false;
  if (zasobnik_.empty()) {
    if (hotovo_) {
      Zlyhaj(Error::New("json: Writer: druhá hodnota na najvyššej úrovni"));
      return false;
    }
    return true;
  }
  Uroven& u = zasobnik_.back();
  if (u.objekt) {
    if (!u.ma_kluc) {
      Zlyhaj(Error::New("json: Writer: hodnota člena bez kľúča"));
      return false;
    }
    // The key is used up by this value. Its comma and line break were already written by Key, so
    // none is added here.
    u.ma_kluc = false;
    return true;
  }
  if (u.pocet++ > 0) out_ += ',';
  if (o_.indent) NovyRiadok(zasobnik_.size());
  return true;
}

void Writer::PoHodnote() {
  // A value inside a container does not finish the document; only one that leaves the stack empty
  // does.
  if (zasobnik_.empty()) hotovo_ = true;
}

void Writer::BeginObject() {
  if (!PredHodnotou()) return;
  out_ += '{';
  zasobnik_.push_back({true, false, 0});
}

void Writer::BeginArray() {
  if (!PredHodnotou()) return;
  out_ += '[';
  zasobnik_.push_back({false, false, 0});
}

void Writer::EndObject() {
  if (err_) return;
  if (zasobnik_.empty() || !zasobnik_.back().objekt || zasobnik_.back().ma_kluc) {
    Zlyhaj(Error::New("json: Writer: EndObject bez otvoreného objektu alebo po kľúči bez hodnoty"));
    return;
  }
  const size_t pocet = zasobnik_.back().pocet;
  zasobnik_.pop_back();
  // The level is popped first, so the closing bracket is indented like the line that opened it. An
  // empty object stays "{}".
  if (o_.indent && pocet > 0) NovyRiadok(zasobnik_.size());
  out_ += '}';
  PoHodnote();
}

void Writer::EndArray() {
  if (err_) return;
  if (zasobnik_.empty() || zasobnik_.back().objekt) {
    Zlyhaj(Error::New("json: Writer: EndArray bez otvoreného poľa"));
    return;
  }
  const size_t pocet = zasobnik_.back().pocet;
  zasobnik_.pop_back();
  if (o_.indent && pocet > 0) NovyRiadok(zasobnik_.size());
  out_ += ']';
  PoHodnote();
}

void Writer::Key(std::string_view key) {
  if (err_) return;
  if (zasobnik_.empty() || !zasobnik_.back().objekt || zasobnik_.back().ma_kluc) {
    Zlyhaj(Error::New("json: Writer: kľúč mimo objektu alebo dva kľúče za sebou"));
    return;
  }
  Uroven& u = zasobnik_.back();
  if (u.pocet++ > 0) out_ += ',';
  if (o_.indent) NovyRiadok(zasobnik_.size());
  detail::PridajRetazec(out_, key, o_.escape_html);
  out_ += o_.indent ? ": " : ":";
  u.ma_kluc = true;
}

void Writer::String(std::string_view s) {
  if (!PredHodnotou()) return;
  detail::PridajRetazec(out_, s, o_.escape_html);
  PoHodnote();
}

void Writer::Int(int64_t v) {
  if (!PredHodnotou()) return;
  out_ += std::to_string(v);
  PoHodnote();
}

void Writer::Uint(uint64_t v) {
  if (!PredHodnotou()) return;
  out_ += std::to_string(v);
  PoHodnote();
}

void Writer::Double(double v) {
  if (err_) return;
  // PridajDouble relies on a finite value: the text for NaN or an infinity has no exponent to
  // split at.
  if (!std::isfinite(v)) {
    Zlyhaj(Error::New(std::string("json: unsupported value: ") + (std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf")));
    return;
  }
  if (!PredHodnotou()) return;
  detail::PridajDouble(out_, v);
  PoHodnote();
}

void Writer::Bool(bool v) {
  if (!PredHodnotou()) return;
  out_ += v ? "true" : "false";
  PoHodnote();
}

void Writer::Null() {
  if (!PredHodnotou()) return;
  out_ += "null";
  PoHodnote();
}

void Writer::Raw(std::string_view raw) {
  if (err_) return;
  if (raw.empty()) {
    Null();
    return;
  }
  std::string kompaktne;
  kompaktne.reserve(raw.size());
  detail::Kompaktor k(raw, kompaktne, o_.escape_html);
  // The input is scanned into a separate buffer, so invalid raw text never reaches out_ and the
  // separator is written only once the value is known to be good.
  if (Error e = detail::Skenuj(raw, detail::Rezim::Cely, k, nullptr)) {
    Zlyhaj(Error::Wrap("json: error calling MarshalJSON for type json.RawMessage: " + e.Text(), e));
    return;
  }
  if (!PredHodnotou()) return;
  if (o_.indent) {
    // Passing the current depth lines the raw value up with its surroundings.
    detail::PridajOdsadene(out_, kompaktne, zasobnik_.size());
  } else {
    out_ += kompaktne;
  }
  PoHodnote();
}

void Writer::Write(const Value& koren) {
  const detail::Strom* t = detail::Pristup::strom(koren);
  if (!t) {
    Null();
    return;
  }
  // Objects and arrays are walked with an explicit stack: a parsed value may be nested
  // 10000 deep.
  struct Ram {
    bool objekt;
    std::vector<uint32_t> poradie;  // indices into Strom::clenovia, in output order
    size_t pozicia = 0;
  };
  std::vector<Ram> zasobnik;
  // Writes a scalar at once; for a container it writes only the opening bracket and pushes a
  // frame, whose members the loop below handles.
  auto jedna = [&](uint32_t index) {
    const detail::Uzol& u = t->uzly[index];
    switch (u.typ) {
      case Value::Typ::Null: Null(); break;
      case Value::Typ::Bool: Bool(u.pravda); break;
      case Value::Typ::String: String(t->Zobraz(detail::Text{u.a, u.b, u.v_textoch})); break;
      case Value::Typ::Number: {
        bool mimo;
        // Numbers are written from the double, not from their source text, so 1.0 becomes 1 and
        // 1e2 becomes 100.
        double d = detail::CisloZLexemu(t->Raw(u), &mimo);
        if (mimo) {
          Zlyhaj(MakeError<TypeError>("number " + std::string(t->Raw(u)), "float64"));
        } else {
          Double(d);
        }
        break;
      }
      case Value::Typ::Array: {
        BeginArray();
        Ram r{false, {}, 0};
        for (uint32_t i = 0; i < u.b; ++i) r.poradie.push_back(u.a + i);
        zasobnik.push_back(std::move(r));
        break;
      }
      case Value::Typ::Object: {
        BeginObject();
        Ram r{true, {}, 0};
        for (uint32_t i = 0; i < u.b; ++i) r.poradie.push_back(u.a + i);
        auto kluc = [&](uint32_t c) { return t->Zobraz(t->clenovia[c].kluc); };
        // Equal keys stay in document order, so the last of them is the last one written.
        std::sort(r.poradie.begin(), r.poradie.end(), [&](uint32_t x, uint32_t y) {
          auto kx = kluc(x), ky = kluc(y);
          // The index breaks ties because std::sort does not keep equal elements in order.
          return kx < ky || (kx == ky && x < y);
        });
        // A repeated key keeps its last value, as decoding into a map does.
        std::vector<uint32_t> jedinecne;
        for (size_t i = 0; i < r.poradie.size(); ++i) {
          if (i + 1 < r.poradie.size() && kluc(r.poradie[i]) == kluc(r.poradie[i + 1])) continue;
          jedinecne.push_back(r.poradie[i]);
        }
        r.poradie = std::move(jedinecne);
        zasobnik.push_back(std::move(r));
        break;
      }
    }
  };
  jedna(detail::Pristup::index(koren));
  // The test of err_ ends the walk early, since after a failure the remaining calls would write
  // nothing.
  while (!zasobnik.empty() && !err_) {
    Ram& r = zasobnik.back();
    if (r.pozicia == r.poradie.size()) {
      if (r.objekt) {
        EndObject();
      } else {
        EndArray();
      }
      zasobnik.pop_back();
      continue;
    }
    const detail::Clen& c = t->clenovia[r.poradie[r.pozicia++]];
    if (r.objekt) Key(t->Zobraz(c.kluc));
    jedna(c.uzol);  // may grow the stack; r is not used after this
  }
}

void Writer::Write(const std::map<std::string, Value>& m) {
  BeginObject();
  // std::map iterates in key order, so the result is sorted like that of an object Value.
  for (const auto& [k, v] : m) {
    Key(k);
    Write(v);
  }
  EndObject();
}

Error Writer::Finish() {
  // A document with no value or with open containers becomes an error here, which also removes the
  // partial text.
  if (!err_ && (!hotovo_ || !zasobnik_.empty())) Zlyhaj(Error::New("json: Writer: neukončená hodnota"));
  return err_;
}

namespace {

template <class T>
Vysledok<std::string> Zakoduj(const T& v, Options options) {
  std::string out;
  Writer w(out, options);
  w.Write(v);
  if (Error e = w.Finish()) return Zle(std::move(e));
  return out;
}

}  // namespace

Vysledok<std::string> Encode(const Value& v, Options options) { return Zakoduj(v, options); }
Vysledok<std::string> Encode(const std::map<std::string, Value>& m, Options options) { return Zakoduj(m, options); }
Vysledok<std::string> Encode(const nlohmann::json& v, Options options) { return Zakoduj(v, options); }
Vysledok<std::string> Encode(const nlohmann::ordered_json& v, Options options) { return Zakoduj(v, options); }

}  // namespace zaklad::json
