// Test support: a GVP file in a fresh temporary folder, made the way the program makes one
// (the compiled-in schema text executed, the GeoPackage identifiers and the schema version
// set), with small helpers to change and read it. Header only; used by the tests of this
// folder, one thread each.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/platforma.hpp"
#include "internal/gvpsrv/schema.hpp"
#include "internal/sqlite/databaza.hpp"

namespace gvpsrv::test {

// Whether an outside tool that a test needs is there. A missing one is a fatal failure: the
// tests run where scripts/install-deps has put every tool, and a tool gone missing must not
// let its tests pass unseen. GREVANOR3D_PRESKOC_NASTROJE=1 makes it a skip instead, on a
// machine knowingly set up without the tool. The caller returns when this is false.
inline bool MaNastroj(bool je, std::string_view co) {
  if (je) return true;
  const char* preskoc = std::getenv("GREVANOR3D_PRESKOC_NASTROJE");
  if (preskoc != nullptr && std::string_view(preskoc) == "1") {
    [&] { GTEST_SKIP() << co << " is not installed"; }();
  } else {
    [&] { FAIL() << co << " is not installed (GREVANOR3D_PRESKOC_NASTROJE=1 skips the tests that need it)"; }();
  }
  return false;
}

class TestGvp {
 public:
  explicit TestGvp(const std::string& meno = "projekt.gvp") {
    auto adresar = zaklad::VytvorDocasnyAdresar("gvpsrv-test");
    if (!adresar) ADD_FAILURE() << adresar.error().Text();
    adresar_ = zaklad::CestaZTextu(adresar.value_or(""));
    cesta_ = adresar_ / zaklad::CestaZTextu(meno);
    auto db = sqlite::Databaza::Otvor(zaklad::TextCesty(cesta_), {.rezim = sqlite::Rezim::ZapisAVytvor});
    if (!db) {
      ADD_FAILURE() << "open " << cesta_ << ": " << db.error().Text();
    } else {
      db_ = std::move(*db);
    }
  }
  TestGvp(const TestGvp&) = delete;
  TestGvp& operator=(const TestGvp&) = delete;
  ~TestGvp() {
    Zatvor();
    std::error_code ec;
    std::filesystem::remove_all(adresar_, ec);
  }

  // A complete, current GVP.
  static void Vytvor(TestGvp& f) {
    f.Vykonaj(std::string(SchemaText()));
    f.Vykonaj("PRAGMA application_id = 1196444487; PRAGMA user_version = 10300;");
    f.Vykonaj("INSERT INTO gv_meta(kluc, hodnota) VALUES ('schema_version', '" + SchemaVersion() + "')");
  }

  sqlite::Databaza& db() { return db_; }
  const std::filesystem::path& Cesta() const { return cesta_; }
  const std::filesystem::path& Adresar() const { return adresar_; }

  void Zatvor() {
    db_.Zatvor();
  }

  void Vykonaj(const std::string& sql) {
    if (zaklad::Error e = db_.Vykonaj(sql)) ADD_FAILURE() << sql.substr(0, 200) << ": " << e.Text();
  }

  // Column `stlpec` of every row of a query; NULL reads as "NULL".
  std::vector<std::string> Stlpec(const std::string& sql, int stlpec = 0) {
    std::vector<std::string> out;
    auto p = db_.Priprav(sql);
    if (!p) {
      ADD_FAILURE() << sql << ": " << p.error().Text();
      return out;
    }
    while (p->Krok().value_or(false)) out.emplace_back(p->JeNull(stlpec) ? "NULL" : p->Text(stlpec));
    return out;
  }

  // The first value of a query, or "" when it gives no row.
  std::string Hodnota(const std::string& sql) {
    auto v = Stlpec(sql);
    return v.empty() ? "" : v.front();
  }

  // Every definition the file holds, to compare a file before and after.
  std::vector<std::string> Definicie() {
    return Stlpec("SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master ORDER BY type, name");
  }

 private:
  std::filesystem::path adresar_;
  std::filesystem::path cesta_;
  sqlite::Databaza db_;
};

}  // namespace gvpsrv::test
