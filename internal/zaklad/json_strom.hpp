// The tree behind json::Value and the helpers the json files share. Private to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/json.hpp"

namespace zaklad::json::detail {

// A decoded text: a range of the source when decoding changed nothing, else of Strom::texty.
struct Text {
  uint32_t od = 0;
  uint32_t dlzka = 0;
  bool v_textoch = false;
};

// Nodes are stored in document order, so the subtree of a node is the range [index, koniec).
struct Uzol {
  uint32_t raw_od = 0;
  uint32_t raw_do = 0;
  // String: the text (od, dlzka, with v_textoch). Array, Object: the range of Strom::clenovia.
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t koniec = 0;
  Value::Typ typ = Value::Typ::Null;
  bool pravda = false;     // Bool
  bool v_textoch = false;  // String
};

struct Clen {
  Text kluc;  // objects only
  uint32_t uzol = 0;
};

struct Strom {
  std::string zdroj;
  std::string texty;
  std::vector<Uzol> uzly;
  std::vector<Clen> clenovia;

  std::string_view Raw(const Uzol& u) const {
    return std::string_view(zdroj).substr(u.raw_od, u.raw_do - u.raw_od);
  }
  std::string_view Zobraz(const Text& t) const {
    return std::string_view(t.v_textoch ? texty : zdroj).substr(t.od, t.dlzka);
  }
};

struct Pristup {
  static Value Urob(std::shared_ptr<const Strom> strom, uint32_t uzol) { return Value(std::move(strom), uzol); }
  static const Strom* strom(const Value& v) { return v.strom_.get(); }
  static uint32_t index(const Value& v) { return v.uzol_; }
};

// The double of a number lexeme; *mimo is set when it is too large for a double (the
// result is then ±infinity). Numbers too small become ±0 without complaint, as in Go.
double CisloZLexemu(std::string_view lexem, bool* mimo);

// Appends s as a JSON string with Go's escapes.
void PridajRetazec(std::string& out, std::string_view s, bool html);
// Appends Go's float64 encoding of a finite v.
void PridajDouble(std::string& out, double v);
// Appends a compacted, valid value indented at the given depth the way json.Indent would.
void PridajOdsadene(std::string& out, std::string_view kompaktne, size_t hlbka);

}  // namespace zaklad::json::detail
