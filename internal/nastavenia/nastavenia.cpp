#include "internal/nastavenia/nastavenia.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/subor.hpp"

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
  fs::path zaklad = zaklad::AdresarLokalnychDat();
  if (zaklad.empty()) return {};
  fs::path dir = zaklad / "Grevanor" / "GV_Viewer";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return {};
  return dir.string();
}

std::string cestaNastaveni() {
  std::string dir = adresarNastaveni();
  return dir.empty() ? std::string() : (fs::path(dir) / "nastavenia.json").string();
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
  std::lock_guard lock(ZamokZapisu());
  auto m = CitajNastavenia(cesta);
  m[kluc] = std::move(hodnota);
  auto telo = json::Encode(m, json::Options{.indent = true});
  if (!telo) return telo.error();
  std::error_code ec;
  fs::path dir = fs::path(cesta).parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return zaklad::Errorf("mkdir %s: %s", dir.string(), ec.message());
  }
  const std::string tmp = cesta + ".tmp";
  if (zaklad::Error e = zaklad::ZapisSubor(tmp, *telo, 0644)) return e;
  fs::rename(tmp, cesta, ec);
  if (ec) return zaklad::Errorf("rename %s %s: %s", tmp, cesta, ec.message());
  return {};
}

zaklad::Vysledok<int64_t> CitajCeleCislo(const std::string& cesta, std::string_view kluc) {
  if (cesta.empty()) return zaklad::Zle(zaklad::Error::New("bez cesty k nastaveniam"));
  auto obsah = zaklad::CitajSubor(cesta);
  if (!obsah) return zaklad::Zle(obsah.error());
  auto v = json::Parse(*obsah);
  if (!v) return zaklad::Zle(v.error());
  if (v->IsNull()) return 0;
  if (v->typ() != json::Value::Typ::Object) return zaklad::Zle(json::MakeTypeError(*v, "main.nastavenia"));
  auto polia = json::MatchFields(*v, {kluc});
  return json::Int64(polia[0]);
}

}  // namespace nastavenia
