// The write policy of the JSON write API, read from the marker comments of the schema text
// ("-- api: write", "-- api: blob data", "-- api: cascade render_id -> gv_rendre",
// "-- api: nulluj rez_id -> gv_rezy", each before the CREATE TABLE it governs).
//
// A Politika is a plain value. The program's own one (PolitikaProgramu) is parsed once from
// the compiled-in text and never changes afterwards, so request handlers on any thread read
// it without locking.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// A parent-child link: the child table and its column that holds the parent's id.
struct Vazba {
  std::string Tabulka;
  std::string FK;
  bool operator==(const Vazba&) const = default;
};

struct Politika {
  // Tables the write API may change.
  std::set<std::string> Zapisovatelne;
  // "table.column" keys of the columns whose values travel in write batches as base64.
  std::set<std::string> BlobStlpce;
  // Parent table -> children whose rows are deleted with a parent row, in marker order.
  std::map<std::string, std::vector<Vazba>> Kaskady;
  // Parent table -> children whose link is set to NULL when a parent row is deleted.
  std::map<std::string, std::vector<Vazba>> Nulovania;
  bool operator==(const Politika&) const = default;
};

// Reads the markers of a schema text. A marker that cannot be applied is an error naming
// its line ("schema.sql:12: ...").
zaklad::Vysledok<Politika> ParsujPolitiku(std::string_view text);

// The policy of the compiled-in schema text, parsed on the first call. The program calls
// it once while starting and refuses to start on an error.
const zaklad::Vysledok<Politika>& PolitikaProgramu();

}  // namespace gvpsrv
