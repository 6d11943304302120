/*
 * Publishes a render as a GeoPackage tile layer and withdraws it again. gpkgPridaj reads the
 * render's row through Riadok, tests whether it qualifies, clears an earlier registration with
 * gpkgZmaz, then writes the three registration tables and creates the view. The level count from
 * gpkgPocetUrovni ties the matrix rows and the view to the same zoom numbering. An error returns
 * at once and leaves earlier statements in place, so undoing them is up to the caller's
 * transaction.
 */
#include "internal/gvpsrv/vnutorne.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "internal/zaklad/format.hpp"

namespace gvpsrv {

using sqlite::Prikaz;
using sqlite::Typ;
using zaklad::Error;

namespace {

constexpr int64_t kSrsID = 8353;
// Pyramid tile ids are shifted by this much in the view so that they never meet level-0 ids.
constexpr int64_t kPosunLod = 1000000000;

// ceil(a / b) for a >= 0, b > 0, without overflow.
uint64_t hore(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Pixel length of a side after i halvings, rounded up and at least 1: 5000 at i = 3 gives 625,
// 1025 at i = 1 gives 513. rozmer must not be negative, as the cast would make it huge.
uint64_t rozmerUrovne(int64_t rozmer, int i) {
  // No int64_t exceeds 2^63, so the result is 1 anyway, and a shift by 64 would be undefined.
  if (i >= 63) return 1;
  return std::max<uint64_t>(1, hore(static_cast<uint64_t>(rozmer), uint64_t{1} << i));
}

// The render's row read into the types of its columns. SQLite keeps whatever a column was
// given, so an INTEGER column may hold 1.5 or "1x", which a plain integer read would pass
// off as 1. A value its column's type cannot hold is a read failure instead (the first one
// is kept); a text that is wholly a number is that number, and NULL is absent.
class Riadok {
 public:
  explicit Riadok(const Prikaz& q) : q_(q) {}

  std::optional<int64_t> Cele(int c, const char* meno) {
    switch (q_.TypStlpca(c)) {
      case Typ::Null:
        return std::nullopt;
      case Typ::Cele:
        return q_.Cele(c);
      case Typ::Realne: {
        // The equality turns away 1.5 and NaN, the bounds turn away infinities and values whose
        // cast would be undefined.
        const double d = q_.Realne(c);
        // 2^63 itself is out of range, so that bound is exclusive.
        if (d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) return static_cast<int64_t>(d);
        return zlyhanie(zaklad::Errorf("stĺpec %s: hodnota %v nie je celé číslo", meno, d));
      }
      case Typ::Text: {
        const std::string t = q_.Text(c);
        int64_t v = 0;
        // from_chars stops quietly at the first character that does not fit, so "1x" yields 1;
        // only the end check below rejects it.
        auto [kde, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (!t.empty() && ec == std::errc() && kde == t.data() + t.size()) return v;
        return zlyhanie(zaklad::Errorf("stĺpec %s: hodnota %q nie je celé číslo", meno, t));
      }
      default:
        return zlyhanie(zaklad::Errorf("stĺpec %s: blob nie je celé číslo", meno));
    }
  }

  std::optional<double> Realne(int c, const char* meno) {
    switch (q_.TypStlpca(c)) {
      case Typ::Null:
        return std::nullopt;
      case Typ::Cele:
      case Typ::Realne:
        return q_.Realne(c);
      case Typ::Text: {
        const std::string t = q_.Text(c);
        double v = 0;
        auto [kde, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // from_chars also accepts "inf" and "nan", hence isfinite.
        if (!t.empty() && ec == std::errc() && kde == t.data() + t.size() && std::isfinite(v)) return v;
        return zlyhanie(zaklad::Errorf("stĺpec %s: hodnota %q nie je číslo", meno, t));
      }
      default:
        return zlyhanie(zaklad::Errorf("stĺpec %s: blob nie je číslo", meno));
    }
  }

  // The first failure of the reads so far, or none.
  const Error& Chyba() const { return chyba_; }

 private:
  // Records the error and returns an empty optional, which looks just like NULL to the caller;
  // Chyba() must be checked before the values are trusted.
  std::nullopt_t zlyhanie(Error e) {
    if (!chyba_) chyba_ = std::move(e);
    return std::nullopt;
  }

  const Prikaz& q_;
  Error chyba_;
};

}  // namespace

// Counts levels until both sides fit one tile: 5000x3000 with tile 1024 goes 5000, 2500, 1250,
// 625, so 4. Negative sizes count as 0 and give 1.
int gpkgPocetUrovni(int64_t w, int64_t h, int64_t tile) {
  // Cast to unsigned, -1 would become a huge tile that everything fits; with 0 nothing would fit
  // and the loop would run to its cap.
  if (tile <= 0) tile = 1;
  const auto t = static_cast<uint64_t>(tile);
  int n = 1;
  while (n < 64 && (rozmerUrovne(std::max<int64_t>(w, 0), n - 1) > t || rozmerUrovne(std::max<int64_t>(h, 0), n - 1) > t)) n++;
  return n;
}

std::string gpkgNazov(int64_t id) { return zaklad::Sprintf("rez_%d", id); }

Error gpkgZmaz(sqlite::Databaza& tx, int64_t id) {
  const std::string meno = gpkgNazov(id);
  if (Error e = tx.Vykonaj("DROP VIEW IF EXISTS " + meno)) return e;
  // Child rows go first, since in the GeoPackage schema both matrix tables reference
  // gpkg_contents.
  for (const char* t : {"gpkg_tile_matrix", "gpkg_tile_matrix_set", "gpkg_contents"}) {
    auto p = tx.Priprav(std::string("DELETE FROM ") + t + " WHERE table_name = ?");
    if (!p) return p.error();
    p->Naviaz(1, meno);
    if (Error e = p->Vykonaj()) return e;
  }
  return {};
}

Error gpkgPridaj(sqlite::Databaza& tx, int64_t id) {
  auto q = tx.Priprav("SELECT nazov, w, h, dlazdica, A, B, C, D, E, F, mm_px, dir, rot, gpkg FROM gv_rendre WHERE id = ?");
  if (!q) return q.error();
  q->Naviaz(1, id);
  auto riadok = q->Krok();
  if (!riadok) return riadok.error();
  if (!*riadok) return {};

  Riadok r(*q);
  const std::string nazov = q->Text(0);
  const int64_t w = r.Cele(1, "w").value_or(0), h = r.Cele(2, "h").value_or(0),
                dlazdica = r.Cele(3, "dlazdica").value_or(0);
  const auto rA = r.Realne(4, "A"), rB = r.Realne(5, "B"), rC = r.Realne(6, "C"), rD = r.Realne(7, "D"),
             rE = r.Realne(8, "E"), rF = r.Realne(9, "F");
  const double mmPx = r.Realne(10, "mm_px").value_or(0);
  const bool dirOk = q->JeNull(11) || q->Text(11) == "-z";
  const double rot = r.Realne(12, "rot").value_or(0);
  const bool gpkg = r.Cele(13, "gpkg") == 1;
  // Must come before the defaults are used: rot "abc" reads as empty, becomes 0 and would
  // otherwise pass as unrotated.
  if (r.Chyba()) return r.Chyba();
  // Ends the read before the writes below; the row's values are already in locals, so r is not
  // used from here on.
  q->Reset();

  // A render that fails the conditions returns before gpkgZmaz, so an existing registration stays.
  // NULL in B or D is accepted as 0.
  if (!gpkg || w <= 0 || h <= 0 || dlazdica <= 0 || !rA || !rC || !rE || !rF) return {};
  const double A = *rA, B = rB.value_or(0), C = *rC, D = rD.value_or(0), E = *rE, F = *rF;
  if (!(A > 0 && E < 0) || !(std::fabs(B) <= 1e-9 && std::fabs(D) <= 1e-9) || !dirOk || rot != 0) return {};

  if (Error e = gpkgZmaz(tx, id)) return e;
  const std::string meno = gpkgNazov(id);
  const int L = gpkgPocetUrovni(w, h, dlazdica);
  // gpkg_contents requires unique identifiers, and the layer name keeps two renders with the same
  // nazov apart.
  const std::string identifikator = nazov.empty() ? meno : nazov + " (" + meno + ")";
  const std::string popis = zaklad::Sprintf("GVP render %d: %s (%g mm/px)", id, nazov, mmPx);
  // C and F locate the centre of the top-left pixel, so the edge is half a pixel out: C =
  // -740000.005 with A = 0.01 gives -740000.01.
  const double minX = C - A / 2, maxY = F - E / 2;
  const double maxX = minX + A * static_cast<double>(w), minY = maxY + E * static_cast<double>(h);

  {
    auto p = tx.Priprav(
                             "INSERT INTO gpkg_contents(table_name, data_type, identifier, description, min_x, min_y, "
                             "max_x, max_y, srs_id) VALUES (?, 'tiles', ?, ?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    p->Naviaz(1, meno);
    p->Naviaz(2, identifikator);
    p->Naviaz(3, popis);
    p->Naviaz(4, minX);
    p->Naviaz(5, minY);
    p->Naviaz(6, maxX);
    p->Naviaz(7, maxY);
    p->Naviaz(8, kSrsID);
    if (Error e = p->Vykonaj()) return e;
  }
  {
    auto p = tx.Priprav(
        "INSERT INTO gpkg_tile_matrix_set(table_name, srs_id, min_x, min_y, max_x, max_y) VALUES (?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    p->Naviaz(1, meno);
    p->Naviaz(2, kSrsID);
    p->Naviaz(3, minX);
    p->Naviaz(4, minY);
    p->Naviaz(5, maxX);
    p->Naviaz(6, maxY);
    if (Error e = p->Vykonaj()) return e;
  }
  {
    auto p = tx.Priprav(
                             "INSERT INTO gpkg_tile_matrix(table_name, zoom_level, matrix_width, matrix_height, "
                             "tile_width, tile_height, pixel_x_size, pixel_y_size) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!p) return p.error();
    const auto t = static_cast<uint64_t>(dlazdica);
    for (int i = 0; i < L; i++) {
      const double f = std::ldexp(1.0, i);
      p->Reset();
      p->Naviaz(1, meno);
      // Level 0 is the finest and takes the highest zoom. With L = 4, i = 0 is zoom 3 and i = 3 is
      // zoom 0.
      p->Naviaz(2, int64_t{L - 1 - i});
      p->Naviaz(3, static_cast<int64_t>(hore(rozmerUrovne(w, i), t)));
      p->Naviaz(4, static_cast<int64_t>(hore(rozmerUrovne(h, i), t)));
      p->Naviaz(5, dlazdica);
      p->Naviaz(6, dlazdica);
      p->Naviaz(7, A * f);
      p->Naviaz(8, A * f);
      if (Error e = p->Vykonaj()) return e;
    }
  }
  // SQLite allows no bound parameters in a view, so the numbers are formatted in. L is thereby
  // frozen at registration, while tile rows are read live: uroven 2 with L = 4 appears at zoom 1.
  return tx.Vykonaj(
      zaklad::Sprintf("CREATE VIEW %s AS SELECT id AS id, %d AS zoom_level, x AS tile_column, y AS tile_row, "
                          "data AS tile_data FROM gv_rendre_dlazdice WHERE render_id = %d UNION ALL SELECT id + %d AS "
                          "id, %d - uroven AS zoom_level, x AS tile_column, y AS tile_row, data AS tile_data FROM "
                          "gv_rendre_lod WHERE render_id = %d",
                          meno, L - 1, id, kPosunLod, L - 1, id));
}

}  // namespace gvpsrv
