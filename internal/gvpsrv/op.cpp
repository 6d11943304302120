// Decoding one operation of a write batch with the rules of Go's decoder for the record
// (bezID: op, tabulka, data) and the hand-written rules for "id" and "ref".
#include "internal/gvpsrv/vnutorne.hpp"

namespace gvpsrv {

namespace json = zaklad::json;
using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// The record's own name in the decoder's messages: the fields are read through it.
constexpr std::string_view kZaznam = "bezID";

bool jeNull(const std::optional<json::Value>& v) { return !v || v->IsNull(); }

}  // namespace

Vysledok<Op> DekodujOp(const json::Value& v) {
  if (v.typ() != json::Value::Typ::Object) {
    if (v.IsNull()) return Op{};
    return Zle(json::MakeTypeError(v, "gvpsrv.Op"));
  }
  auto polia = json::MatchFields(v, {"op", "tabulka", "data", "id", "ref"});
  Op op;
  auto meno = json::String(polia[0]);
  if (!meno) return Zle(json::InField(meno.error(), kZaznam, "op"));
  op.Op_ = std::move(*meno);
  auto tabulka = json::String(polia[1]);
  if (!tabulka) return Zle(json::InField(tabulka.error(), kZaznam, "tabulka"));
  op.Tabulka = std::move(*tabulka);
  if (!jeNull(polia[2])) {
    if (polia[2]->typ() != json::Value::Typ::Object) {
      return Zle(json::InField(json::MakeTypeError(*polia[2], "map[string]interface {}"), kZaznam, "data"));
    }
    // Into a generic value every number must fit a double.
    if (Error e = json::CheckAny(*polia[2])) return Zle(json::InField(e, kZaznam, "data"));
    op.Data = *polia[2];
  }

  const auto& ref = polia[4];
  if (!jeNull(ref)) {
    if (ref->typ() != json::Value::Typ::String || ref->text().empty()) {
      return Zle(chyba400("ref musí byť neprázdny reťazec"));
    }
    op.Ref = std::string(ref->text());
  }

  const auto& id = polia[3];
  if (jeNull(id)) return op;
  if (id->Raw().starts_with("{")) {
    auto clen = json::MatchFields(*id, {"$ref"});
    auto nazov = json::String(clen[0]);
    if (!nazov) return Zle(chyba400("id: čakám číslo alebo {\"$ref\": meno}"));
    op.IDRef = std::move(*nazov);
    return op;
  }
  auto cislo = json::Int64(*id);
  if (!cislo) return Zle(chyba400("id: čakám celé číslo (%v)", cislo.error()));
  op.ID = *cislo;
  return op;
}

}  // namespace gvpsrv
