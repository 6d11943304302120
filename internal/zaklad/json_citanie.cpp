// Reading JSON: Parse, ParseFirst and Compact over the shared scanner.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/json_skener.hpp"
#include "internal/zaklad/json_strom.hpp"

namespace zaklad::json {

namespace detail {

Error ZlyZnak(unsigned char c, std::string_view kontext, size_t offset) {
  std::string sprava = "invalid character " + QuoteRune(c) + " ";
  sprava += kontext;
  return MakeError<SyntaxError>(std::move(sprava), offset);
}

Error KoniecVstupu(size_t offset) { return MakeError<SyntaxError>("unexpected end of JSON input", offset); }

void Kompaktor::Retazec(size_t od, size_t po) {
  std::string_view t = s_.substr(od, po - od);
  if (!html_) {
    out_.append(t);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  size_t zac = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '<' || c == '>' || c == '&') {
      out_.append(t.substr(zac, i - zac));
      out_ += "\\u00";
      out_ += kHex[c >> 4];
      out_ += kHex[c & 15];
      zac = i + 1;
    } else if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(t[i + 2]) & ~1u) == 0xA8) {
      // E2 80 A8 and E2 80 A9 are U+2028 and U+2029. Clearing the lowest bit matches both, and the
      // low four bits, 8 or 9, give the last digit of the escape.
      out_.append(t.substr(zac, i - zac));
      out_ += "\\u202";
      out_ += kHex[static_cast<unsigned char>(t[i + 2]) & 15];
      zac = i + 3;
      i += 2;
    }
  }
  out_.append(t.substr(zac));
}

namespace {

// The argument must already be a hex digit, which Escape4 checks with JeHex; anything else would
// yield a meaningless number.
int HexHodnota(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The four hex digits of a \u escape at t[i] (the backslash), or -1 when there is none.
int Escape4(std::string_view t, size_t i) {
  // The length check also covers a surrogate escape at the very end of the text, where Dekoduj
  // asks for a next escape that is not there.
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
  int r = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!JeHex(static_cast<unsigned char>(t[k]))) return -1;
    r = r * 16 + HexHodnota(t[k]);
  }
  return r;
}

// Go's unquote of a string token the scanner accepted: escapes resolved, every invalid
// UTF-8 byte and every unpaired surrogate replaced by U+FFFD.
void Dekoduj(std::string_view t, std::string& out) {
  for (size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x80 && c != '\\') {
      size_t j = i + 1;
      while (j < t.size() && static_cast<unsigned char>(t[j]) < 0x80 && t[j] != '\\') ++j;
      out.append(t.substr(i, j - i));
      i = j;
      continue;
    }
    if (c >= 0x80) {
      auto [r, dlzka] = DecodeRune(t, i);
      AppendRune(out, r);
      i += dlzka;
      continue;
    }
    // Reading t[i + 1] relies on the scanner having accepted the token, so a backslash is followed
    // by its escape character.
    switch (t[i + 1]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t r = static_cast<char32_t>(Escape4(t, i));
        i += 6;
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate takes the next escape only when that one is a low surrogate;
          // otherwise the next escape is decoded on its own.
          int r2 = Escape4(t, i);
          if (r < 0xDC00 && r2 >= 0xDC00 && r2 < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(r2) - 0xDC00);
            i += 6;
          } else {
            r = 0xFFFD;
          }
        }
        AppendRune(out, r);
        // i is already past the escape or the pair, so the i += 2 below must be skipped.
        continue;
      }
      default: out += t[i + 1]; break;  // " \ /
    }
    i += 2;
  }
}

bool PlatneUtf8(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      ++i;
      continue;
    }
    auto [r, dlzka] = DecodeRune(t, i);
    // Length 1 marks a bad byte. A U+FFFD really written in the text takes three bytes and is
    // valid.
    if (r == 0xFFFD && dlzka == 1) return false;
    i += dlzka;
  }
  return true;
}

// Builds the tree from the scanner's tokens. Containers collect their members on a
// shared stack and move them into Strom::clenovia when they close, so each container's
// members end up contiguous.
class Stavitel {
 public:
  Stavitel(std::string_view s, Strom& strom) : s_(s), t_(strom) {}

  void ObjectBegin(size_t pos) { Otvor(Value::Typ::Object, pos); }
  void ArrayBegin(size_t pos) { Otvor(Value::Typ::Array, pos); }
  void ObjectEnd(size_t end) { Zavri(end); }
  void ArrayEnd(size_t end) { Zavri(end); }
  void Key(size_t od, size_t po, unsigned flags) { kluc_ = Text_(od, po, flags); }
  void String(size_t od, size_t po, unsigned flags) {
    Uzol& u = Novy(Value::Typ::String, od, po);
    // Text_ may grow texty but adds no node, so the reference u stays valid.
    Text t = Text_(od, po, flags);
    u.a = t.od;
    u.b = t.dlzka;
    u.v_textoch = t.v_textoch;
  }
  void Number(size_t od, size_t po) { Novy(Value::Typ::Number, od, po); }
  void Literal(Value::Typ typ, bool pravda, size_t od, size_t po) { Novy(typ, od, po).pravda = pravda; }
  void Punct(size_t) {}

 private:
  // Appends a node and, inside an open container, queues it as that container's next member. The
  // returned reference holds only until the next node is added, since uzly may then move.
  Uzol& Novy(Value::Typ typ, size_t od, size_t po) {
    const auto index = static_cast<uint32_t>(t_.uzly.size());
    // Array elements also carry whatever key was read last, so the key has meaning only under an
    // object.
    if (!otvorene_.empty()) cakajuce_.push_back(Clen{kluc_, index});
    Uzol& u = t_.uzly.emplace_back();
    u.typ = typ;
    u.raw_od = static_cast<uint32_t>(od);
    u.raw_do = static_cast<uint32_t>(po);
    // One past the node's subtree; Zavri raises it for containers once their descendants are in.
    u.koniec = index + 1;
    return u;
  }
  void Otvor(Value::Typ typ, size_t pos) {
    Novy(typ, pos, pos);
    otvorene_.push_back({static_cast<uint32_t>(t_.uzly.size() - 1), cakajuce_.size()});
  }
  void Zavri(size_t end) {
    // Closes the innermost container. For {"a":[1,2]} the nodes are object 0, array 1 and numbers
    // 2 and 3. The array closes first with a = 0 and b = 2, leaving itself queued for the object,
    // which then closes with a = 2 and b = 1.
    auto [index, zaciatok] = otvorene_.back();
    otvorene_.pop_back();
    Uzol& u = t_.uzly[index];
    u.raw_do = static_cast<uint32_t>(end);
    u.koniec = static_cast<uint32_t>(t_.uzly.size());
    u.a = static_cast<uint32_t>(t_.clenovia.size());
    u.b = static_cast<uint32_t>(cakajuce_.size() - zaciatok);
    t_.clenovia.insert(t_.clenovia.end(), cakajuce_.begin() + static_cast<std::ptrdiff_t>(zaciatok), cakajuce_.end());
    cakajuce_.resize(zaciatok);
  }
  Text Text_(size_t od, size_t po, unsigned flags) {
    // od and po include both quotes, which are dropped here.
    std::string_view obsah = s_.substr(od + 1, po - od - 2);
    // Text that needs no decoding is kept as a position in the source; the rest is decoded into
    // texty. The last field of Text tells which of the two the offset refers to. Offsets are used
    // because texty may move as it grows.
    if (!(flags & kMaEscape) && (!(flags & kMaVysokyBajt) || PlatneUtf8(obsah))) {
      return Text{static_cast<uint32_t>(od + 1), static_cast<uint32_t>(obsah.size()), false};
    }
    const size_t zac = t_.texty.size();
    Dekoduj(obsah, t_.texty);
    return Text{static_cast<uint32_t>(zac), static_cast<uint32_t>(t_.texty.size() - zac), true};
  }

  // zaciatok is the length of cakajuce_ when the container was opened; the entries from there on
  // are its direct members once the inner containers have closed.
  struct Otvoreny {
    uint32_t uzol;
    size_t zaciatok;
  };
  std::string_view s_;
  Strom& t_;
  std::vector<Otvoreny> otvorene_;
  std::vector<Clen> cakajuce_;
  Text kluc_;
};

Vysledok<Value> Citaj(std::string_view text, Rezim rezim, size_t* consumed) {
  if (text.size() > kMaxVstup) {
    return Zle(Error::New(Sprintf("json: vstup má %d B, viac ako %d B", text.size(), kMaxVstup)));
  }
  auto strom = std::make_shared<Strom>();
  Stavitel stavitel(text, *strom);
  size_t koniec = 0;
  // On a syntax error the partly built tree is dropped and *consumed is left untouched.
  if (Error e = Skenuj(text, rezim, stavitel, &koniec)) return Zle(std::move(e));
  if (consumed) *consumed = koniec;
  // Only the value itself is kept; leading white space stays so offsets need no shift.
  strom->zdroj.assign(text.substr(0, koniec));
  strom->texty.shrink_to_fit();
  // The outermost value is the first node added, hence index 0.
  return Pristup::Urob(std::move(strom), 0);
}

}  // namespace
}  // namespace detail

Vysledok<Value> Parse(std::string_view text) { return detail::Citaj(text, detail::Rezim::Cely, nullptr); }

Vysledok<Value> ParseFirst(std::string_view text, size_t* consumed) {
  return detail::Citaj(text, detail::Rezim::Prvy, consumed);
}

Vysledok<std::string> Compact(std::string_view raw) {
  std::string out;
  // Compacting without HTML escapes never lengthens the text, so one reservation is enough.
  out.reserve(raw.size());
  detail::Kompaktor k(raw, out, false);
  if (Error e = detail::Skenuj(raw, detail::Rezim::Cely, k, nullptr)) return Zle(std::move(e));
  return out;
}

}  // namespace zaklad::json
