/*
 * Turns the signed text of a release list into a checked Zoznam and writes a single release back
 * as JSON. Over has the signature verified over the raw bytes and only then passes the same bytes
 * to citajZoznam, which parses them, lets a Dekoder fill the record and then checks the format,
 * the time and the entries. The Dekoder goes on after a member of the wrong type, so its chyba()
 * must be read after Dekoduj and before the record is used. One bad entry refuses the whole list.
 */
#include "internal/vydania/zoznam.hpp"

#include <initializer_list>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"

namespace vydania {
namespace {

namespace json = zaklad::json;
using zaklad::Error;

constexpr int64_t kFormat = 1;

// The field a member goes to, as Go's decoder picks it: the exact name, else the first
// name equal under case folding; -1 for an unknown member.
int pole(std::string_view kluc, std::initializer_list<std::string_view> polia) {
  // The result is a position in the caller's list and is matched to the case labels of its switch,
  // so the two must change together. "FORMAT" gives 0 through case folding, unless a later name
  // matches exactly.
  int i = 0, podobne = -1;
  for (std::string_view p : polia) {
    if (p == kluc) return i;
    if (podobne < 0 && json::EqualFold(p, kluc)) podobne = i;
    ++i;
  }
  return podobne;
}

// The members of a record are decoded in the order they come; a member of the wrong type
// leaves its field alone and the first such error is what decoding reports, as in Go.
// null leaves a text or a number as it was.
class Dekoder {
 public:
  const Error& chyba() const { return chyba_; }

  void Dekoduj(const json::Value& v, Zoznam& z) {
    // A top-level null is no type error: Format stays 0 and citajZoznam refuses the list by its
    // format.
    if (v.IsNull()) return;
    if (v.typ() != json::Value::Typ::Object) return zapamataj(json::MakeTypeError(v, "vydania.Zoznam"));
    for (const auto& [kluc, h] : v.Members()) {
      switch (pole(kluc, {"format", "cas", "vydania", "prirucka"})) {
        case 0: cele(h, z.Format, "int", "Zoznam", "format"); break;
        case 1: text(h, z.Cas, "Zoznam", "cas"); break;
        case 2: zoznamVydani(h, z.Vydania); break;
        case 3: text(h, z.Prirucka, "Zoznam", "prirucka"); break;
        default: break;
      }
    }
  }

 private:
  void zapamataj(Error e) {
    if (!chyba_) chyba_ = std::move(e);
  }

  // Go names the innermost record and the whole path of fields.
  void typova(const Error& e, std::string_view typ, std::string_view zaznam, std::string_view cesta) {
    // The converters know the value but not its place, so the error is rebuilt with the type, the
    // record and the path. An error of another kind is kept as it came.
    const auto* t = zaklad::As<json::TypeError>(e);
    if (!t) return zapamataj(e);
    zapamataj(zaklad::MakeError<json::TypeError>(t->value(), std::string(typ), std::string(zaznam), std::string(cesta)));
  }

  void text(const json::Value& h, std::string& ciel, std::string_view zaznam, std::string_view cesta) {
    if (h.IsNull()) return;
    auto s = json::String(h);
    if (!s) return typova(s.error(), "string", zaznam, cesta);
    ciel = std::move(*s);
  }

  void cele(const json::Value& h, int64_t& ciel, std::string_view typ, std::string_view zaznam,
            std::string_view cesta) {
    if (h.IsNull()) return;
    auto n = json::Int64(h);
    if (!n) return typova(n.error(), typ, zaznam, cesta);
    ciel = *n;
  }

  void zoznamVydani(const json::Value& h, std::vector<Vydanie>& ciel) {
    if (h.IsNull()) {
      // Unlike a text or a number, null here empties what an earlier "vydania" member filled.
      ciel.clear();
      return;
    }
    if (h.typ() != json::Value::Typ::Array) {
      return typova(json::MakeTypeError(h, "[]vydania.Vydanie"), "[]vydania.Vydanie", "Zoznam", "vydania");
    }
    // Go decodes into the elements already there and cuts the rest.
    ciel.resize(h.Size());
    // When "vydania" comes twice, an element keeps the fields that the second array leaves out.
    for (size_t i = 0; i < h.Size(); ++i) vydanie(h.At(i), ciel[i]);
  }

  void vydanie(const json::Value& h, Vydanie& v) {
    // A null element leaves its entry alone; a newly made one still has Velkost 0 and fails the
    // check in citajZoznam.
    if (h.IsNull()) return;
    if (h.typ() != json::Value::Typ::Object) {
      return typova(json::MakeTypeError(h, "vydania.Vydanie"), "vydania.Vydanie", "Zoznam", "vydania");
    }
    for (const auto& [kluc, m] : h.Members()) {
      switch (pole(kluc, {"edicia", "nazov", "subor", "popis", "cislo", "meno", "url", "velkost", "sha256"})) {
        case 0: text(m, v.Edicia, "Vydanie", "vydania.edicia"); break;
        case 1: text(m, v.Nazov, "Vydanie", "vydania.nazov"); break;
        case 2: text(m, v.Subor, "Vydanie", "vydania.subor"); break;
        case 3: text(m, v.Popis, "Vydanie", "vydania.popis"); break;
        case 4: text(m, v.Cislo, "Vydanie", "vydania.cislo"); break;
        case 5: text(m, v.Meno, "Vydanie", "vydania.meno"); break;
        case 6: text(m, v.URL, "Vydanie", "vydania.url"); break;
        case 7: cele(m, v.Velkost, "int64", "Vydanie", "vydania.velkost"); break;
        case 8: text(m, v.SHA256, "Vydanie", "vydania.sha256"); break;
        default: break;
      }
    }
  }

  Error chyba_;
};

}  // namespace

zaklad::Vysledok<Zoznam> citajZoznam(std::string_view bajty) {
  auto v = json::Parse(bajty);
  if (!v) return zaklad::Zle(zaklad::Errorf("zoznam vydaní: %w", v.error()));
  Zoznam z;
  Dekoder d;
  d.Dekoduj(*v, z);
  if (d.chyba()) return zaklad::Zle(zaklad::Errorf("zoznam vydaní: %w", d.chyba()));
  // A missing "format" is refused here as 0. The test comes before those of the time and the
  // entries, so a list of another format is reported as such even when its entries would fail too.
  if (z.Format != kFormat) {
    return zaklad::Zle(zaklad::Errorf(
        "zoznam vydaní má formát %d, program pozná len %d — aktualizuj program (Grevanor3D.exe)", z.Format, kFormat));
  }
  // The parsed time serves only as a check; z.Cas keeps the text as it came, white space included.
  if (auto c = CasZoznamu(z.Cas); !c) return zaklad::Zle(c.error());
  for (const Vydanie& e : z.Vydania) {
    // Missing members fail here as well, since SHA256 is then empty and Velkost is 0.
    if (!jePlatneMeno(e.Meno) || e.SHA256.size() != 64 || e.Velkost <= 0) {
      return zaklad::Zle(zaklad::Errorf("zoznam vydaní: neplatná položka %q", e.Meno));
    }
  }
  return z;
}

zaklad::Vysledok<Zoznam> Over(std::string_view zoznam, std::string_view podpis, std::string_view kluc) {
  if (Error e = overPodpis(zoznam, podpis, kluc)) return zaklad::Zle(std::move(e));
  return citajZoznam(zoznam);
}

void Zapis(zaklad::json::Writer& w, const Vydanie& v) {
  // Each call writes a key and then its value, so the order of the calls below is the order of the
  // members in the output.
  auto text = [&w](std::string_view kluc, const std::string& hodnota) {
    w.Key(kluc);
    w.String(hodnota);
  };
  w.BeginObject();
  text("edicia", v.Edicia);
  text("nazov", v.Nazov);
  text("subor", v.Subor);
  text("popis", v.Popis);
  text("cislo", v.Cislo);
  text("meno", v.Meno);
  text("url", v.URL);
  w.Key("velkost");
  w.Int(v.Velkost);
  text("sha256", v.SHA256);
  w.EndObject();
}

}  // namespace vydania
