// The schema and policy parsers over arbitrary text: they must never crash, hang or read out
// of bounds, and what they return must keep the shape the migration relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/gvpsrv/politika.hpp"
#include "internal/gvpsrv/schema.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)gvpsrv::ParsujPolitiku(text);
  if (auto s = gvpsrv::ParsujSchemu(text)) {
    for (const auto& meno : s->PoradieTabuliek) {
      const auto& t = s->Tabulky.at(meno);
      if (!t.Create.starts_with("CREATE TABLE ") || !t.Create.ends_with(");")) __builtin_trap();
      for (const auto& stlpec : t.Poradie) {
        if (!t.Stlpce.contains(stlpec)) __builtin_trap();
      }
    }
    for (const auto& [meno, prikaz] : s->Indexy) {
      if (!prikaz.ends_with(";")) __builtin_trap();
    }
    // The migration places both into one INSERT: each must stay one parenthesised group.
    for (const auto& r : s->SrsRiadky) {
      if (!r.Ntica.starts_with("(") || !r.Ntica.ends_with(")")) __builtin_trap();
      if (!r.Stlpce.empty() && (!r.Stlpce.starts_with("(") || !r.Stlpce.ends_with(")"))) __builtin_trap();
    }
  }
  for (const auto& kus : gvpsrv::rozdelStlpce(text)) {
    if (kus.size() > text.size()) __builtin_trap();
  }
  return 0;
}
