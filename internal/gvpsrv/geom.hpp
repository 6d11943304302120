// The viewer's geometry description turned into GeoPackage binary geometries: a standard
// GeoPackage header with srs_id 8353 and no envelope, then ISO WKB with Z, little-endian.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace gvpsrv {

// {"typ": "point"|"linestring"|"polygon", "body": [[Y, X, H], ...]} -> the bytes stored in
// a geom column (x = Y, y = X, z = H). A shape that does not fit is a client error (400).
zaklad::Vysledok<std::string> KodujGeom(const zaklad::json::Value& v);

// Go's %v of a generically decoded JSON value: <nil>, true, text unquoted, [a b], map[k:v].
std::string goV(const zaklad::json::Value& v);

}  // namespace gvpsrv
