// Bringing an older GVP file up to the compiled-in schema.
//
// The migration only adds: missing tables, columns and indexes, missing reference system
// rows (by srs_id), missing registration rows, the geometry type of a registered table, and
// the schema version. It never drops, renames
// or redefines anything. All of it runs in one transaction that is rolled back on any
// failure, so a failed migration leaves the file as it was.
//
// The caller owns the connection and holds the file's lock for the whole call; nothing here
// keeps state, so different files may be migrated from different threads at once.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "internal/gvpsrv/schema.hpp"
#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// Migrates db to the schema text. The result names the changes made, in the order made
// ("tabuľka gv_orezy", "stĺpec gv_rezy.sklon", "index idx_…", "srs 8353", "gpkg gpkg_contents gv_stromy",
// "gpkg typ gv_prvky GEOMETRY", "schema_version 19"); an up-to-date file gives none.
// A text without a version line fails before the file is touched.
zaklad::Vysledok<std::vector<std::string>> Migruj(sqlite3* db, std::string_view text);

// The same with a schema already parsed (SchemaProgramu for the compiled-in one).
zaklad::Vysledok<std::vector<std::string>> Migruj(sqlite3* db, const Schema& schema);

// The column names that "PRAGMA table_info(<table>)" reports; none for a missing table.
// The table name is placed into the statement as it is: pass only names from the schema.
zaklad::Vysledok<std::set<std::string>> menaStlpcov(sqlite3* tx, std::string_view table);

// Names from sqlite_master of the given type ("table", "index"); a non-empty pattern
// excludes the names LIKE it ("sqlite_%").
zaklad::Vysledok<std::set<std::string>> menaZMastra(sqlite3* tx, std::string_view type,
                                                    std::string_view pattern = {});

}  // namespace gvpsrv
