/*
 * Keeps settings in one JSON object on disk, with no copy cached in memory. A write reads the
 * whole object, changes one key and replaces the file, all under one lock. The two readers differ
 * on failure: CitajNastavenia falls back to an empty map, while CitajCeleCislo passes the error
 * on.
 */
#include "internal/nastavenia/nastavenia.hpp"

#include <filesystem>
#include <mutex>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace nastavenia {
namespace {

namespace fs = std::filesystem;
namespace json = zaklad::json;

std::mutex& ZamokZapisu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::string adresarNastaveni() {
  const fs::path koren = zaklad::AdresarLokalnychDat();
  if (koren.empty()) return {};
  // The local data folder itself may be missing too (a new account has no ~/.local/share).
  const std::string dir = zaklad::TextCesty(koren / "Grevanor" / "GV_Viewer");
  // The call yields an error value, so a true condition means the folder could not be made.
  if (zaklad::VytvorAdresare(dir, 0755)) return {};
  return dir;
}

std::string cestaNastaveni() {
  std::string dir = adresarNastaveni();
  return dir.empty() ? std::string() : zaklad::SpojCestu(dir, "nastavenia.json");
}

std::map<std::string, json::Value> CitajNastavenia(const std::string& cesta) {
  if (cesta.empty()) return {};
  auto obsah = zaklad::CitajSubor(cesta);
  if (!obsah) return {};
  auto v = json::Parse(*obsah);
  if (!v || json::CheckAny(*v) || v->typ() != json::Value::Typ::Object) return {};
  auto m = json::Map(*v);
  return m ? std::move(*m) : std::map<std::string, json::Value>{};
}

zaklad::Error ZapisNastavenie(const std::string& cesta, const std::string& kluc, json::Value hodnota) {
  if (cesta.empty()) return zaklad::Error::New("bez cesty k nastaveniam");
  // Taken before the read, not just the write: otherwise two writers could start from the same old
  // object and the later one would erase the other's key.
  std::lock_guard lock(ZamokZapisu());
  auto m = CitajNastavenia(cesta);
  m[kluc] = std::move(hodnota);
  auto telo = json::Encode(m, json::Options{.indent = true});
  // Encoding comes before the disk is touched, so a failure here leaves the old file as it was.
  if (!telo) return telo.error();
  // A bare file name has an empty parent path and needs no folder.
  if (fs::path dir = zaklad::CestaZTextu(cesta).parent_path(); !dir.empty()) {
    if (zaklad::Error e = zaklad::VytvorAdresare(zaklad::TextCesty(dir), 0755)) return e;
  }
  return zaklad::NahradSubor(cesta, *telo, 0644);
}

zaklad::Vysledok<int64_t> CitajCeleCislo(const std::string& cesta, std::string_view kluc) {
  if (cesta.empty()) return zaklad::Zle(zaklad::Error::New("bez cesty k nastaveniam"));
  auto obsah = zaklad::CitajSubor(cesta);
  if (!obsah) return zaklad::Zle(obsah.error());
  auto v = json::Parse(*obsah);
  if (!v) return zaklad::Zle(v.error());
  // A file holding just null counts as a record with no fields set and gives 0, not a type error.
  if (v->IsNull()) return 0;
  if (v->typ() != json::Value::Typ::Object) return zaklad::Zle(json::MakeTypeError(*v, "main.nastavenia"));
  auto polia = json::MatchFields(*v, {kluc});
  return json::Int64(polia[0]);
}

}  // namespace nastavenia
