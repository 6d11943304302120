// The per-user settings file nastavenia.json: one JSON object whose keys belong to
// different parts of the program ("port", "vydania_cas", "telemetria"). It is read anew
// on every read and rewritten whole, atomically, keeping the keys it does not know.
//
// All writers in the process go through one lock, so two keys written at once both
// survive; readers take no lock (the rename lets them see the old or the new file).
#pragma once

#include <map>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace nastavenia {

// <local data folder>/Grevanor/GV_Viewer, created with every missing parent (0755);
// empty when no local data folder is known or the folder cannot be made.
std::string adresarNastaveni();
// <settings folder>/nastavenia.json, or empty without a settings folder.
std::string cestaNastaveni();

// The settings as a generic object; empty for an empty path, a missing or unreadable
// file, invalid JSON or a value that is not an object.
std::map<std::string, zaklad::json::Value> CitajNastavenia(const std::string& cesta);

// Sets one key and rewrites the file through "<path>.tmp" and a rename; indented by two
// spaces, keys sorted, no final line break.
zaklad::Error ZapisNastavenie(const std::string& cesta, const std::string& kluc, zaklad::json::Value hodnota);

// The key read as an integer field of a record (its name matched as JSON records match);
// an error for an unreadable file, invalid JSON, or a value that is not an integer.
zaklad::Vysledok<int64_t> CitajCeleCislo(const std::string& cesta, std::string_view kluc);

}  // namespace nastavenia
