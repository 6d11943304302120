/*
 * Reads a schema text with regular expressions into a Schema, and gives access to the text built
 * into the program. ParsujSchemu takes the version from the raw text, strips comments from a copy
 * and then runs separate scans over it for tables, indexes, registration rows and reference system
 * rows. The scans yield views into that copy, so what they find is copied into strings before the
 * function returns.
 */
#include "internal/gvpsrv/schema.hpp"

#include <re2/re2.h>

#include <cstddef>

#include "internal/zaklad/text.hpp"
#include "internal/zaklad/format.hpp"

// Written by the build from schema.sql (see CMakeLists.txt).
namespace gvpsrv::vlozene {
extern const unsigned char kSchemaSql[];
extern const std::size_t kSchemaSqlDlzka;
}  // namespace gvpsrv::vlozene

namespace gvpsrv {
namespace {

std::string_view sv(re2::StringPiece p) { return {p.data(), p.size()}; }

// Every non-overlapping match of re in text, leftmost first, as Go's FindAllSubmatch
// gives them: element 0 is the whole match, then the groups (empty when a group took no
// part).
std::vector<std::vector<std::string_view>> vsetkyZhody(const RE2& re, std::string_view text) {
  std::vector<std::vector<std::string_view>> zhody;
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(n);
  const re2::StringPiece cely(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size() && re.Match(cely, pos, text.size(), RE2::UNANCHORED, sub.data(), n)) {
    std::vector<std::string_view> z;
    z.reserve(n);
    for (const auto& s : sub) z.push_back(sv(s));
    zhody.push_back(std::move(z));
    size_t koniec = static_cast<size_t>(sub[0].data() - text.data()) + sub[0].size();
    // After an empty match the search moves on by one, otherwise it would find the same spot
    // forever.
    pos = sub[0].empty() ? koniec + 1 : koniec;
  }
  return zhody;
}

const RE2& reVerzia() {
  static const RE2 re(R"((?m)^--\s*schema_version:\s*(\S+))");
  return re;
}

// Compares the whole word in any letter case. A word ends at white space, so the keyword is
// recognised in "UNIQUE (a, b)".
bool jeObmedzenie(std::string_view slovo) {
  std::string velke(slovo);
  for (char& c : velke) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return velke == "PRIMARY" || velke == "FOREIGN" || velke == "UNIQUE" || velke == "CHECK" ||
         velke == "CONSTRAINT";
}

std::string_view prveSlovo(std::string_view kus) {
  size_t i = 0;
  while (i < kus.size() && zaklad::MedzeraNa(kus, i) == 0) ++i;
  return kus.substr(0, i);
}

Tabulka tabulka(std::string_view create, std::string_view body) {
  Tabulka t;
  t.Create = std::string(create);
  for (std::string& kus : rozdelStlpce(body)) {
    if (kus.empty()) continue;
    // Copied because prveSlovo returns a view into kus, which is moved away below.
    std::string slovo(prveSlovo(kus));
    if (jeObmedzenie(slovo)) continue;
    t.Poradie.push_back(slovo);
    t.Stlpce[slovo] = std::move(kus);
  }
  return t;
}

void registracie(std::string_view text, std::vector<GpkgRiadok>& riadky) {
  // The values run to the first semicolon, so none may stand inside them.
  static const RE2 reInsert(
      R"((?s)INSERT INTO (gpkg_contents|gpkg_geometry_columns)\s*(\([^)]*\))?\s*VALUES\s*(.*?);)");
  // A tuple may hold parentheses only inside quotes: ('a', 'b (c)') is one match.
  static const RE2 reNtica(R"(\((?:[^()']|'[^']*')*\))");
  static const RE2 reSlovo(R"('(\w+)')");
  for (const auto& ins : vsetkyZhody(reInsert, text)) {
    for (const auto& ntica : vsetkyZhody(reNtica, ins[3])) {
      auto slova = vsetkyZhody(reSlovo, ntica[0]);
      if (slova.empty()) continue;
      GpkgRiadok r;
      r.Gpkg = std::string(ins[1]);
      r.Tabulka = std::string(slova[0][1]);
      // Only quoted words are counted, so the type is the third of them: ('t', 'geom', 'POINT', 1,
      // 0, 0) gives Typ POINT.
      if (r.Gpkg == "gpkg_geometry_columns" && slova.size() >= 3) r.Typ = std::string(slova[2][1]);
      r.Insert = zaklad::Sprintf("INSERT INTO %s %s VALUES %s", ins[1], ins[2], ntica[0]);
      riadky.push_back(std::move(r));
    }
  }
}

void systemy(std::string_view text, std::vector<SrsRiadok>& riadky) {
  static const RE2 reInsert(R"((?s)INSERT INTO gpkg_spatial_ref_sys\s*(\([^)]*\))?\s*VALUES\s*(.*?);)");
  static const RE2 reNtica(R"(\((?:[^()']|'[^']*')*\))");
  for (const auto& ins : vsetkyZhody(reInsert, text)) {
    for (const auto& ntica : vsetkyZhody(reNtica, ins[2])) {
      riadky.push_back(SrsRiadok{std::string(ins[1]), std::string(ntica[0])});
    }
  }
}

}  // namespace

// Commas split only at depth 0: "a INT, CHECK (a IN (1, 2)), b" gives three pieces, as the comma
// in (1, 2) is met at depth 2.
std::vector<std::string> rozdelStlpce(std::string_view body) {
  std::vector<std::string> kusy;
  std::string kus;
  int hlbka = 0;
  for (char c : body) {
    if (c == '(') {
      ++hlbka;
    } else if (c == ')') {
      --hlbka;
    } else if (c == ',' && hlbka == 0) {
      kusy.emplace_back(zaklad::OrezMedzery(kus));
      kus.clear();
      continue;
    }
    kus += c;
  }
  if (std::string_view zvysok = zaklad::OrezMedzery(kus); !zvysok.empty()) kusy.emplace_back(zvysok);
  return kusy;
}

zaklad::Vysledok<Schema> ParsujSchemu(std::string_view text) {
  static const RE2 reKomentar(R"(--[^\n]*)");
  // The body ends at the first ");", so that pair may not occur inside a table definition.
  static const RE2 reTabulka(R"((?s)CREATE TABLE (\w+)\s*\((.*?)\);)");
  static const RE2 reIndex(R"(CREATE\s+(?:UNIQUE\s+)?INDEX\s+(?:IF NOT EXISTS\s+)?(\w+)[^;]*;)");

  Schema s;
  re2::StringPiece verzia;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), reVerzia(), &verzia)) {
    return zaklad::Zle(zaklad::Error::New("schema.sql: chýba riadok '-- schema_version: N'"));
  }
  s.Verzia = std::string(sv(verzia));

  // Comments go before any of the scans, so commas and parentheses in them cannot split a column
  // or end a statement. The version line is itself a comment and had to be read earlier.
  std::string sql(text);
  RE2::GlobalReplace(&sql, reKomentar, "");

  for (const auto& z : vsetkyZhody(reTabulka, sql)) {
    std::string meno(z[1]);
    s.PoradieTabuliek.push_back(meno);
    s.Tabulky[meno] = tabulka(z[0], z[2]);
  }
  for (const auto& z : vsetkyZhody(reIndex, sql)) s.Indexy[std::string(z[1])] = std::string(z[0]);
  registracie(sql, s.GpkgRiadky);
  systemy(sql, s.SrsRiadky);
  return s;
}

std::string_view SchemaText() {
  return {reinterpret_cast<const char*>(vlozene::kSchemaSql), vlozene::kSchemaSqlDlzka};
}

std::string SchemaVersion() {
  // A failed match leaves v empty, and that result is kept for later calls too.
  static const std::string verzia = [] {
    std::string v;
    std::string_view t = SchemaText();
    RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), reVerzia(), &v);
    return v;
  }();
  return verzia;
}

const zaklad::Vysledok<Schema>& SchemaProgramu() {
  static const zaklad::Vysledok<Schema> schema = ParsujSchemu(SchemaText());
  return schema;
}

}  // namespace gvpsrv
