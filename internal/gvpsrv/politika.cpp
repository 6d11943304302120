/*
 * Turns marker comments in a schema text into a Politika in a single pass over its lines. Markers
 * are collected until a CREATE TABLE line names the table they govern; pouzi then enters them into
 * the policy one by one and the waiting list is emptied. The first marker that cannot be applied
 * ends the parse with an error, as does a marker left without a table.
 */
#include "internal/gvpsrv/politika.hpp"

#include <re2/re2.h>

#include "internal/zaklad/text.hpp"
#include "internal/gvpsrv/schema.hpp"
#include "internal/zaklad/format.hpp"

namespace gvpsrv {
namespace {

struct marker {
  std::string druh;    // lower case
  std::string zvysok;  // trimmed
  int riadok = 0;      // from 1
};

re2::StringPiece sp(std::string_view s) { return {s.data(), s.size()}; }

std::string male(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns an empty Error on success. Links are filed under the parent, with the marker's own table
// as the child: "nulluj a_id->b" before table t adds {t, a_id} to Nulovania["b"].
zaklad::Error pouzi(const marker& m, const std::string& tabulka, Politika& p) {
  static const RE2 reStlpec(R"(^\w+$)");
  static const RE2 reVazba(R"(^(\w+)\s*->\s*(\w+)$)");
  if (m.druh == "write") {
    p.Zapisovatelne.insert(tabulka);
    return {};
  }
  if (m.druh == "blob") {
    if (!RE2::PartialMatch(sp(m.zvysok), reStlpec)) {
      return zaklad::Errorf("schema.sql:%d: 'api: blob' čaká meno stĺpca", m.riadok);
    }
    p.BlobStlpce.insert(tabulka + "." + m.zvysok);
    return {};
  }
  if (m.druh == "cascade" || m.druh == "nulluj") {
    std::string fk, rodic;
    if (!RE2::PartialMatch(sp(m.zvysok), reVazba, &fk, &rodic)) {
      return zaklad::Errorf("schema.sql:%d: 'api: %s' čaká '<fk> -> <rodic>'", m.riadok, m.druh);
    }
    auto& ciel = m.druh == "cascade" ? p.Kaskady : p.Nulovania;
    ciel[rodic].push_back(Vazba{.Tabulka = tabulka, .FK = fk});
    return {};
  }
  return zaklad::Errorf("schema.sql:%d: neznámy marker 'api: %s'", m.riadok, m.druh);
}

}  // namespace

zaklad::Vysledok<Politika> ParsujPolitiku(std::string_view text) {
  static const RE2 reMarker(R"(^--\s*api:\s*(\w+)(.*)$)");
  static const RE2 reCreate(R"(^CREATE TABLE (\w+))");

  Politika p;
  std::vector<marker> cakajuce;
  int cislo = 0;
  size_t zaciatok = 0;
  // With <= a text ending in a newline gives one more empty line, and an empty text gives one; the
  // loop still ends because zaciatok becomes size + 1 after the last line.
  while (zaciatok <= text.size()) {
    size_t koniec = text.find('\n', zaciatok);
    if (koniec == std::string_view::npos) koniec = text.size();
    // Trimming takes off indentation, which the ^ of both patterns would not accept, and the \r of
    // CRLF lines.
    std::string_view riadok = zaklad::OrezMedzery(text.substr(zaciatok, koniec - zaciatok));
    zaciatok = koniec + 1;
    ++cislo;

    re2::StringPiece druh, zvysok;
    std::string tabulka;
    if (RE2::PartialMatch(sp(riadok), reMarker, &druh, &zvysok)) {
      cakajuce.push_back(marker{.druh = male({druh.data(), druh.size()}),
                                .zvysok = std::string(zaklad::OrezMedzery({zvysok.data(), zvysok.size()})),
                                .riadok = cislo});
    } else if (RE2::PartialMatch(sp(riadok), reCreate, &tabulka)) {
      for (const marker& m : cakajuce) {
        if (zaklad::Error e = pouzi(m, tabulka, p)) return zaklad::Zle(e);
      }
      cakajuce.clear();
    }
  }
  if (!cakajuce.empty()) {
    return zaklad::Zle(
        zaklad::Errorf("schema.sql:%d: marker 'api:' bez CREATE TABLE za ním", cakajuce.front().riadok));
  }
  return p;
}

const zaklad::Vysledok<Politika>& PolitikaProgramu() {
  static const zaklad::Vysledok<Politika> politika = ParsujPolitiku(SchemaText());
  return politika;
}

}  // namespace gvpsrv
