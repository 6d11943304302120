// pluginy.json: which plugins the user enabled and the values set for them, and the check
// of submitted values against a plugin's declared fields.
//
// Plain values and functions; the host serialises saves under its lock.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "internal/pluginy/protokol/protokol.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace pluginy {

// Entries of ids that no longer exist are kept and written back untouched.
struct Konfig {
  std::map<std::string, bool> zapnute;
  std::map<std::string, std::map<std::string, zaklad::json::Value>> konfiguracia;
};

// <local data folder>/Grevanor/GV_Viewer/pluginy.json; empty when that folder is unknown
// (the choices then live only in memory).
std::string PredvolenaKonfigCesta();

// The file's choices; empty ones when the path is empty or the file is missing or not a
// Konfig.
Konfig nacitajKonfig(const std::string& cesta);
// Written whole under a temporary name and moved onto the path, indented by two spaces
// with map keys sorted; nothing for an empty path.
zaklad::Error ulozKonfig(const std::string& cesta, const Konfig& k);
std::string KodujKonfig(const Konfig& k);

// Empty when every submitted value fits its declared field, else the first misfit.
zaklad::Error overKonfiguraciu(const std::map<std::string, zaklad::json::Value>& hodnoty,
                               const protokol::Manifest& m);

// The description check: nothing when the manifest may run, else the first failure.
zaklad::Error OverManifest(const protokol::Manifest& m);

}  // namespace pluginy
