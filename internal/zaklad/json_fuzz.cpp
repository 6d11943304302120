// libFuzzer target: arbitrary bytes through Parse, ParseFirst, Compact, the Writer and
// Encode, checking that they agree with each other and that encoding round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"

namespace {

using namespace zaklad;

// Feeds arbitrary bytes to the JSON functions and aborts on the first broken agreement between
// them, which libFuzzer reports as a crash. Input that Parse rejects ends early, once its error
// has been compared with the one from Compact. Accepted input goes on through Writer::Raw, a walk
// of the tree and Encode, where later checks build on values that earlier ones have shown to be
// present. Nothing is kept between runs.
void Over(bool podmienka, const char* co) {
  if (!podmienka) {
    std::fprintf(stderr, "json fuzz: %s\n", co);
    std::abort();
  }
}

bool PlatneUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // An undecodable byte gives U+FFFD with length 1, while a U+FFFD really present in the text
    // takes three bytes and passes.
    auto [r, n] = DecodeRune(s, i);
    if (r == 0xFFFD && n == 1) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

// Every decoded text and key is valid UTF-8 and survives a FromString round trip; member
// look-up by each key finds a member. Walked without recursion.
void PrejdiStrom(const json::Value& koren) {
  std::vector<json::Value> zasobnik{koren};
  size_t navstivene = 0;
  // The cap bounds the time spent on big inputs: at most 20000 nodes are visited and the rest go
  // unchecked.
  while (!zasobnik.empty() && navstivene++ < 20000) {
    json::Value v = zasobnik.back();
    zasobnik.pop_back();
    if (v.typ() == json::Value::Typ::String) {
      Over(PlatneUtf8(v.text()), "decoded text is not UTF-8");
      Over(json::Value::FromString(v.text()).text() == v.text(), "FromString round trip");
    }
    for (size_t i = 0; i < v.Size(); ++i) {
      if (v.typ() == json::Value::Typ::Object) {
        Over(PlatneUtf8(v.Key(i)), "decoded key is not UTF-8");
        // Member folds case and searches from the end, so it may return another member than i;
        // only its presence is checked.
        Over(v.Member(v.Key(i)).has_value(), "member not found by its own key");
      }
      zasobnik.push_back(v.At(i));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view vstup(reinterpret_cast<const char*>(data), size);

  auto v = json::Parse(vstup);
  auto c = json::Compact(vstup);
  Over(v.has_value() == c.has_value(), "Parse and Compact disagree");
  size_t koniec = 0;
  auto prvy = json::ParseFirst(vstup, &koniec);

  if (!v) {
    Over(v.error().Text() == c.error().Text(), "Parse and Compact give different errors");
    // koniec is the offset just past the value, so the raw text must be the bytes directly before
    // it, whatever white space came first.
    if (prvy) Over(koniec <= size && prvy->Raw() == vstup.substr(koniec - prvy->Raw().size(), prvy->Raw().size()),
                   "ParseFirst raw is not the consumed text");
    return 0;
  }

  Over(prvy.has_value(), "ParseFirst fails where Parse succeeds");
  Over(prvy->Raw() == v->Raw(), "ParseFirst and Parse take different values");
  Over(koniec <= size, "ParseFirst consumed too much");
  auto c2 = json::Compact(v->Raw());
  Over(c2 && *c2 == *c, "Compact of Raw differs");

  std::string raw;
  json::Writer w(raw, {.escape_html = false});
  w.Raw(vstup);
  Over(!w.Finish() && raw == *c, "Writer::Raw without HTML escapes is not Compact");
  std::string raw_html;
  json::Writer wh(raw_html);
  wh.Raw(vstup);
  Over(!wh.Finish() && json::Parse(raw_html).has_value(), "Writer::Raw output does not parse");

  PrejdiStrom(*v);

  Error any = json::CheckAny(*v);
  auto kod = json::Encode(*v);
  if (any) {
    Over(!kod && kod.error().Text() == any.Text(), "Encode and CheckAny disagree");
    return 0;
  }
  Over(kod.has_value(), "Encode fails on a generic value");
  auto znova = json::Parse(*kod);
  Over(znova.has_value(), "Encode output does not parse");
  auto kod2 = json::Encode(*znova);
  // Encode sorts keys and drops repeated ones, so its output is compared with a second encoding
  // and not with the input.
  Over(kod2 && *kod2 == *kod, "Encode is not stable");
  auto odsadene = json::Encode(*v, {.indent = true});
  Over(odsadene.has_value(), "indented Encode fails");
  auto spat = json::Compact(*odsadene);
  Over(spat && *spat == *kod, "indented form does not compact to the compact form");
  return 0;
}
