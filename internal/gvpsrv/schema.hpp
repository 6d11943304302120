// The GVP schema text and what its parser reads from it: the tables with their columns,
// the indexes, the GeoPackage registration and reference system rows and the version.
//
// The text is compiled into the program (schema.sql); it is the only description of a GVP
// file that the program has, so creation, migration and the write policy all derive from it.
// All functions are pure or read immutable data and may be called from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// One CREATE TABLE of the text.
struct Tabulka {
  // Column name -> its whole definition as written, trimmed ("sklon REAL NOT NULL DEFAULT 0").
  std::map<std::string, std::string> Stlpce;
  // Column names in the order of the text; table constraints are not columns.
  std::vector<std::string> Poradie;
  // The statement from "CREATE TABLE" through its closing ");".
  std::string Create;
};

// One registration row: an INSERT into gpkg_contents or gpkg_geometry_columns split into
// single-row statements.
struct GpkgRiadok {
  std::string Gpkg;     // "gpkg_contents" or "gpkg_geometry_columns"
  std::string Tabulka;  // the registered table
  std::string Insert;   // "INSERT INTO <Gpkg> <column list or nothing> VALUES <tuple>"
  std::string Typ;      // geometry type name; empty for gpkg_contents rows
};

// One reference system row of the text: an INSERT into gpkg_spatial_ref_sys split into
// single rows.
struct SrsRiadok {
  std::string Stlpce;  // the column list as written, parentheses included, or empty
  std::string Ntica;   // the parenthesised tuple of values
};

struct Schema {
  std::map<std::string, Tabulka> Tabulky;
  std::vector<std::string> PoradieTabuliek;
  // Index name -> the whole CREATE INDEX statement including ";". Ordered by name.
  std::map<std::string, std::string> Indexy;
  std::vector<GpkgRiadok> GpkgRiadky;  // in text order
  std::vector<SrsRiadok> SrsRiadky;    // in text order
  std::string Verzia;                  // text, never a number
};

// Parses a schema text. Fails only when the version line is missing; statements that do
// not follow the text's conventions are not recognised rather than refused.
zaklad::Vysledok<Schema> ParsujSchemu(std::string_view text);

// The pieces of a CREATE TABLE body between commas that stand outside all parentheses,
// each trimmed. Quotes are not tracked. An empty piece ended by a comma is kept; an empty
// last piece is not.
std::vector<std::string> rozdelStlpce(std::string_view body);

// The compiled-in schema text.
std::string_view SchemaText();

// The version of the compiled-in schema ("19"); empty when its version line is missing.
std::string SchemaVersion();

// The compiled-in text parsed once for the life of the process, so that a migration costs
// only its queries.
const zaklad::Vysledok<Schema>& SchemaProgramu();

}  // namespace gvpsrv
