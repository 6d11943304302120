// Test support: a GVP file in a fresh temporary folder, made the way the program makes one
// (the compiled-in schema text executed, the GeoPackage identifiers and the schema version
// set), with small helpers to change and read it. Header only; used by the tests of this
// folder, one thread each.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/zaklad/platforma.hpp"
#include "internal/gvpsrv/schema.hpp"

namespace gvpsrv::test {

class TestGvp {
 public:
  explicit TestGvp(const std::string& meno = "projekt.gvp") {
    auto adresar = zaklad::VytvorDocasnyAdresar("gvpsrv-test");
    if (!adresar) ADD_FAILURE() << adresar.error().Text();
    adresar_ = adresar.value_or("");
    cesta_ = adresar_ / meno;
    if (sqlite3_open_v2(cesta_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "open " << cesta_ << ": " << sqlite3_errmsg(db_);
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

  sqlite3* db() const { return db_; }
  const std::filesystem::path& Cesta() const { return cesta_; }
  const std::filesystem::path& Adresar() const { return adresar_; }

  void Zatvor() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  void Vykonaj(const std::string& sql) {
    char* sprava = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &sprava) != SQLITE_OK) {
      ADD_FAILURE() << sql.substr(0, 200) << ": " << (sprava ? sprava : "?");
    }
    sqlite3_free(sprava);
  }

  // Column `stlpec` of every row of a query; NULL reads as "NULL".
  std::vector<std::string> Stlpec(const std::string& sql, int stlpec = 0) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, stlpec));
      out.emplace_back(t ? t : "NULL");
    }
    sqlite3_finalize(st);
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
  sqlite3* db_ = nullptr;
};

}  // namespace gvpsrv::test
