// Renders as GeoPackage tile layers: a render of gv_rendre that is a north-up raster seen
// from above gets the layer rez_<id>, a view over its tile tables registered in
// gpkg_contents, gpkg_tile_matrix_set and gpkg_tile_matrix. The functions run on the
// batch's open transaction; the caller owns the connection and holds the file's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// The number of zoom levels: halvings until the whole raster fits one tile, plus one.
int gpkgPocetUrovni(int64_t w, int64_t h, int64_t tile);
// "rez_<id>".
std::string gpkgNazov(int64_t id);
// Registers render id when its row meets the layer's conditions; otherwise does nothing.
// An earlier registration of the id is replaced. The conditions are tested on the row's
// values read as their columns' types: a value its column cannot hold (1.5 or "1x" as an
// integer, a text that is no number as a real) is an error, and the batch fails with it.
zaklad::Error gpkgPridaj(sqlite3* tx, int64_t id);
// Removes the view and the three registration rows of render id, if any.
zaklad::Error gpkgZmaz(sqlite3* tx, int64_t id);

}  // namespace gvpsrv
