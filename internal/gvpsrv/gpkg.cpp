#include "internal/gvpsrv/gpkg.hpp"

#include <algorithm>
#include <cmath>

#include "internal/gvpsrv/davka_sql.hpp"
#include "internal/zaklad/format.hpp"

namespace gvpsrv {

using davka::Prikaz;
using zaklad::Error;

namespace {

constexpr int64_t kSrsID = 8353;
// Pyramid tile ids are shifted by this much in the view so that they never meet level-0 ids.
constexpr int64_t kPosunLod = 1000000000;

// ceil(a / b) for a >= 0, b > 0, without overflow.
uint64_t hore(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

uint64_t rozmerUrovne(int64_t rozmer, int i) {
  if (i >= 63) return 1;
  return std::max<uint64_t>(1, hore(static_cast<uint64_t>(rozmer), uint64_t{1} << i));
}

}  // namespace

int gpkgPocetUrovni(int64_t w, int64_t h, int64_t tile) {
  if (tile <= 0) tile = 1;
  const auto t = static_cast<uint64_t>(tile);
  int n = 1;
  while (n < 64 && (rozmerUrovne(std::max<int64_t>(w, 0), n - 1) > t || rozmerUrovne(std::max<int64_t>(h, 0), n - 1) > t)) n++;
  return n;
}

std::string gpkgNazov(int64_t id) { return zaklad::Sprintf("rez_%d", id); }

Error gpkgZmaz(sqlite3* tx, int64_t id) {
  const std::string meno = gpkgNazov(id);
  if (Error e = davka::Vykonaj(tx, "DROP VIEW IF EXISTS " + meno)) return e;
  for (const char* t : {"gpkg_tile_matrix", "gpkg_tile_matrix_set", "gpkg_contents"}) {
    auto p = Prikaz::Priprav(tx, std::string("DELETE FROM ") + t + " WHERE table_name = ?");
    if (!p) return p.error();
    p->Bind(1, meno);
    if (Error e = p->Vykonaj()) return e;
  }
  return {};
}

Error gpkgPridaj(sqlite3* tx, int64_t id) {
  auto q = Prikaz::Priprav(tx, "SELECT nazov, w, h, dlazdica, A, B, C, D, E, F, mm_px, dir, rot, gpkg FROM gv_rendre WHERE id = ?");
  if (!q) return q.error();
  q->Bind(1, id);
  auto riadok = q->Krok();
  if (!riadok) return riadok.error();
  if (!*riadok) return {};

  const std::string nazov = q->Text(0);
  const int64_t w = q->Cele(1), h = q->Cele(2), dlazdica = q->Cele(3);
  const bool maAffinu = !q->JeNull(4) && !q->JeNull(6) && !q->JeNull(8) && !q->JeNull(9);
  const double A = q->Realne(4), B = q->Realne(5), C = q->Realne(6), D = q->Realne(7), E = q->Realne(8),
               F = q->Realne(9), mmPx = q->Realne(10), rot = q->Realne(12);
  const bool dirOk = q->JeNull(11) || q->Text(11) == "-z";
  const bool gpkg = !q->JeNull(13) && q->Cele(13) == 1;
  q->Reset();

  if (!gpkg || w <= 0 || h <= 0 || dlazdica <= 0 || !maAffinu) return {};
  if (!(A > 0 && E < 0) || !(std::fabs(B) <= 1e-9 && std::fabs(D) <= 1e-9) || !dirOk || rot != 0) return {};

  if (Error e = gpkgZmaz(tx, id)) return e;
  const std::string meno = gpkgNazov(id);
  const int L = gpkgPocetUrovni(w, h, dlazdica);
  const std::string identifikator = nazov.empty() ? meno : nazov + " (" + meno + ")";
  const std::string popis = zaklad::Sprintf("GVP render %d: %s (%g mm/px)", id, nazov, mmPx);
  const double minX = C - A / 2, maxY = F - E / 2;
  const double maxX = minX + A * static_cast<double>(w), minY = maxY + E * static_cast<double>(h);

  {
    auto p = Prikaz::Priprav(tx,
                             "INSERT INTO gpkg_contents(table_name, data_type, identifier, description, min_x, min_y, "
                             "max_x, max_y, srs_id) VALUES (?, 'tiles', ?, ?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    p->Bind(1, meno);
    p->Bind(2, identifikator);
    p->Bind(3, popis);
    p->Bind(4, minX);
    p->Bind(5, minY);
    p->Bind(6, maxX);
    p->Bind(7, maxY);
    p->Bind(8, kSrsID);
    if (Error e = p->Vykonaj()) return e;
  }
  {
    auto p = Prikaz::Priprav(
        tx, "INSERT INTO gpkg_tile_matrix_set(table_name, srs_id, min_x, min_y, max_x, max_y) VALUES (?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    p->Bind(1, meno);
    p->Bind(2, kSrsID);
    p->Bind(3, minX);
    p->Bind(4, minY);
    p->Bind(5, maxX);
    p->Bind(6, maxY);
    if (Error e = p->Vykonaj()) return e;
  }
  {
    auto p = Prikaz::Priprav(tx,
                             "INSERT INTO gpkg_tile_matrix(table_name, zoom_level, matrix_width, matrix_height, "
                             "tile_width, tile_height, pixel_x_size, pixel_y_size) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    const auto t = static_cast<uint64_t>(dlazdica);
    for (int i = 0; i < L; i++) {
      const double f = std::ldexp(1.0, i);
      p->Reset();
      p->Bind(1, meno);
      p->Bind(2, int64_t{L - 1 - i});
      p->Bind(3, static_cast<int64_t>(hore(rozmerUrovne(w, i), t)));
      p->Bind(4, static_cast<int64_t>(hore(rozmerUrovne(h, i), t)));
      p->Bind(5, dlazdica);
      p->Bind(6, dlazdica);
      p->Bind(7, A * f);
      p->Bind(8, A * f);
      if (Error e = p->Vykonaj()) return e;
    }
  }
  return davka::Vykonaj(
      tx, zaklad::Sprintf("CREATE VIEW %s AS SELECT id AS id, %d AS zoom_level, x AS tile_column, y AS tile_row, "
                          "data AS tile_data FROM gv_rendre_dlazdice WHERE render_id = %d UNION ALL SELECT id + %d AS "
                          "id, %d - uroven AS zoom_level, x AS tile_column, y AS tile_row, data AS tile_data FROM "
                          "gv_rendre_lod WHERE render_id = %d",
                          meno, L - 1, id, kPosunLod, L - 1, id));
}

}  // namespace gvpsrv
