// Write batches: one batch of 100,000 gv_body inserts with point geometry through
// zapisDavku, side by side with the sqlite3 CLI running the same inserts in one
// transaction, a loop over one prepared statement (SQLite's own limit) and ogr2ogr writing
// the same points into a GeoPackage; then 1,000 single-operation batches in a row, each
// with its own connection and migration check, the same through the service (which skips
// the check of a file found up to date), and the same one-row commit straight through
// SQLite, so that their ratio comes from one run. Fixtures live in
// $TMPDIR and are removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/zaklad/platforma.hpp"
#include "internal/gvpsrv/geom.hpp"
#include "internal/gvpsrv/vnutorne.hpp"

namespace {

namespace fs = std::filesystem;
using Hodiny = std::chrono::steady_clock;

constexpr int kBodov = 100000;

struct Adresar {
  fs::path cesta;
  Adresar() {
    auto a = zaklad::VytvorDocasnyAdresar("gvp-bench");
    if (!a) std::abort();
    cesta = *a;
  }
  ~Adresar() {
    std::error_code ec;
    fs::remove_all(cesta, ec);
  }
};

sqlite3* otvor(const fs::path& p) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// The connection the program's own writes use.
sqlite::Databaza otvorDb(const fs::path& p) {
  return std::move(*sqlite::Databaza::Otvor(p.string(), {.cakanie = std::chrono::milliseconds(5000)}));
}

void novyGvp(const fs::path& p) {
  fs::remove(p);
  sqlite3* db = otvor(p);
  std::string sql(gvpsrv::SchemaText());
  sql += "; PRAGMA application_id = 1196444487; PRAGMA user_version = 10300; INSERT INTO gv_meta VALUES ('schema_version', '" +
         gvpsrv::SchemaVersion() + "');";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

double y(int i) { return -740000.0 - i * 0.25; }
double x(int i) { return -1040000.0 - (i % 1000) * 0.5; }

std::string davkaJson(int n) {
  std::string t = "[";
  char b[256];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b,
                  R"(%s{"op":"insert","tabulka":"gv_body","data":{"cislo":"%d","geom":{"typ":"point","body":[[%.17g,%.17g,250.5]]}}})",
                  i ? "," : "", i, y(i), x(i));
    t += b;
  }
  return t + "]";
}

std::vector<gvpsrv::Op> dekoduj(const std::string& text) {
  auto v = zaklad::json::Parse(text);
  std::vector<gvpsrv::Op> ops;
  ops.reserve(v->Size());
  for (const auto& e : v->Elements()) ops.push_back(*gvpsrv::DekodujOp(e));
  return ops;
}

std::string geom(int i) {
  char b[128];
  std::snprintf(b, sizeof b, R"({"typ":"point","body":[[%.17g,%.17g,250.5]]})", y(i), x(i));
  return *gvpsrv::KodujGeom(*zaklad::json::Parse(b));
}

void BM_ZapisDavku(benchmark::State& state) {
  Adresar a;
  const auto ops = dekoduj(davkaJson(kBodov));
  for (auto _ : state) {
    state.PauseTiming();
    novyGvp(a.cesta / "b.gvp");
    auto db = otvorDb(a.cesta / "b.gvp");
    state.ResumeTiming();
    auto r = gvpsrv::zapisDavku(db, ops);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    state.PauseTiming();
    db.Zatvor();
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(kBodov, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DekodujDavku(benchmark::State& state) {
  const std::string text = davkaJson(kBodov);
  for (auto _ : state) benchmark::DoNotOptimize(dekoduj(text));
  state.counters["rows/s"] = benchmark::Counter(kBodov, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PripravenyPrikaz(benchmark::State& state) {
  Adresar a;
  std::vector<std::string> geomy;
  for (int i = 0; i < kBodov; i++) geomy.push_back(geom(i));
  for (auto _ : state) {
    state.PauseTiming();
    novyGvp(a.cesta / "p.gvp");
    sqlite3* db = otvor(a.cesta / "p.gvp");
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO gv_body (cislo, geom) VALUES (?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kBodov; i++) {
      const std::string c = std::to_string(i);
      sqlite3_bind_text(st, 1, c.data(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, geomy[i].data(), static_cast<int>(geomy[i].size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(kBodov, benchmark::Counter::kIsIterationInvariantRate);
}

// A whole outside process, timed by hand around system().
void procesom(benchmark::State& state, const std::string& priprav, const std::string& prikaz) {
  for (auto _ : state) {
    if (std::system(priprav.c_str()) != 0) state.SkipWithError("preparation failed");
    auto t0 = Hodiny::now();
    if (std::system(prikaz.c_str()) != 0) state.SkipWithError(("failed: " + prikaz).c_str());
    state.SetIterationTime(std::chrono::duration<double>(Hodiny::now() - t0).count());
  }
  state.counters["rows/s"] = benchmark::Counter(kBodov, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Sqlite3Cli(benchmark::State& state) {
  Adresar a;
  const fs::path sql = a.cesta / "vloz.sql", gvp = a.cesta / "c.gvp";
  {
    std::ofstream out(sql);
    out << "BEGIN;\n";
    static const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < kBodov; i++) {
      std::string g = geom(i), h;
      for (unsigned char c : g) {
        h += hex[c >> 4];
        h += hex[c & 15];
      }
      out << "INSERT INTO gv_body (cislo, geom) VALUES ('" << i << "', X'" << h << "');\n";
    }
    out << "COMMIT;\n";
  }
  novyGvp(a.cesta / "vzor.gvp");
  procesom(state, "cp " + (a.cesta / "vzor.gvp").string() + " " + gvp.string(),
           "sqlite3 " + gvp.string() + " < " + sql.string());
}

void BM_Ogr2ogr(benchmark::State& state) {
  Adresar a;
  const fs::path csv = a.cesta / "body.csv", gpkg = a.cesta / "o.gpkg";
  {
    std::ofstream out(csv);
    out << "cislo,x,y,z\n";
    char b[128];
    for (int i = 0; i < kBodov; i++) {
      std::snprintf(b, sizeof b, "%d,%.17g,%.17g,250.5\n", i, y(i), x(i));
      out << b;
    }
  }
  procesom(state, "rm -f " + gpkg.string(),
           "ogr2ogr -f GPKG " + gpkg.string() + " " + csv.string() +
               " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo Z_POSSIBLE_NAMES=z -a_srs EPSG:8353 -nln gv_body "
               "-nlt POINTZ -gt unlimited -q");
}

// "Save a note" as it was before the service remembered checked files: open, migration
// check, a one-operation batch, close; 1,000 in a row.
void BM_JednaOperacia(benchmark::State& state) {
  Adresar a;
  const fs::path p = a.cesta / "n.gvp";
  novyGvp(p);
  const auto ops = dekoduj(
      R"([{"op":"insert","tabulka":"gv_poznamky","data":{"text":"poznámka","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}}])");
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 1000; i++) {
      auto t0 = Hodiny::now();
      auto db = otvorDb(p);
      auto m = gvpsrv::Migruj(db, *gvpsrv::SchemaProgramu());
      auto r = gvpsrv::zapisDavku(db, ops);
      db.Zatvor();
      ms.push_back(std::chrono::duration<double, std::milli>(Hodiny::now() - t0).count());
      if (!m || !r) state.SkipWithError("batch failed");
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}

std::vector<double> zoradene(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms;
}

void percentily(benchmark::State& state, const std::vector<double>& ms) {
  auto z = zoradene(ms);
  state.counters["median_ms"] = z[z.size() / 2];
  state.counters["p99_ms"] = z[z.size() * 99 / 100];
}

constexpr const char* kPoznamka =
    R"([{"op":"insert","tabulka":"gv_poznamky","data":{"text":"poznámka","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}}])";

// A saved note as the service writes it: Sluzba::Zapis with its own connection, the schema
// check skipped for a file found up to date before; 1,000 in a row.
void BM_JednaOperaciaSluzbou(benchmark::State& state) {
  Adresar a;
  novyGvp(a.cesta / "n.gvp");
  auto sluzba = gvpsrv::Sluzba::Nova(a.cesta.string());
  const auto ops = dekoduj(kPoznamka);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 1000; i++) {
      auto t0 = Hodiny::now();
      auto r = sluzba->Zapis("n.gvp", ops);
      ms.push_back(std::chrono::duration<double, std::milli>(Hodiny::now() - t0).count());
      if (!r) state.SkipWithError(r.error().Text().c_str());
    }
  }
  percentily(state, ms);
}

// The same one-row commit straight through SQLite on the same file system and with the
// file's own journal and sync settings: the floor a saved note is measured against.
struct HolyCommit {
  std::string g = *gvpsrv::KodujGeom(*zaklad::json::Parse(R"({"typ":"point","body":[[-740000,-1040000,250]]})"));
  std::string text = "poznámka";

  bool operator()(sqlite3* db) const {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO gv_poznamky (text, geom) VALUES (?, ?)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, g.data(), static_cast<int>(g.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  }
};

// With argument 1 each commit opens and closes its connection; with 0 one connection is kept.
void BM_HolyCommit(benchmark::State& state) {
  Adresar a;
  const fs::path p = a.cesta / "h.gvp";
  novyGvp(p);
  const bool otvaraj = state.range(0) != 0;
  const HolyCommit commit;
  std::vector<double> ms;
  sqlite3* stale = otvaraj ? nullptr : otvor(p);
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 1000; i++) {
      auto t0 = Hodiny::now();
      sqlite3* db = otvaraj ? otvor(p) : stale;
      const bool ok = commit(db);
      if (otvaraj) sqlite3_close(db);
      ms.push_back(std::chrono::duration<double, std::milli>(Hodiny::now() - t0).count());
      if (!ok) state.SkipWithError("bare commit failed");
    }
  }
  if (stale) sqlite3_close(stale);
  percentily(state, ms);
}

// The saved note and its floors taking turns, one of each per round on files of their own
// in the same folder, so that the disk's passing load falls on all alike: the service as it
// is (its connection kept), the service as it was (a connection per note, the check of a
// file found current skipped), the bare commit on a kept connection and with its own open.
// Medians and p99 of 1,000 rounds, and their ratios to the kept bare commit's.
void BM_PoznamkaStridavo(benchmark::State& state) {
  Adresar a;
  for (const char* m : {"n.gvp", "s.gvp", "h.gvp", "o.gvp"}) novyGvp(a.cesta / m);
  auto sluzba = gvpsrv::Sluzba::Nova(a.cesta.string());
  const auto ops = dekoduj(kPoznamka);
  const std::string stary = (a.cesta / "s.gvp").string();
  gvpsrv::OvereneSchemy overene;
  const HolyCommit commit;
  sqlite3* stale = otvor(a.cesta / "h.gvp");
  std::vector<double> ms[4];
  auto zmeraj = [&](std::vector<double>& kam, auto&& f) {
    auto t0 = Hodiny::now();
    if (!f()) state.SkipWithError("a write failed");
    kam.push_back(std::chrono::duration<double, std::milli>(Hodiny::now() - t0).count());
  };
  for (auto _ : state) {
    for (auto& v : ms) v.clear();
    for (int i = 0; i < 1000; i++) {
      zmeraj(ms[0], [&] { return sluzba->Zapis("n.gvp", ops).has_value(); });
      zmeraj(ms[1], [&] {
        auto identita = zaklad::ZistiIdentitu(stary);
        auto db = gvpsrv::otvorNaZapis(stary);
        return identita && db && !gvpsrv::zabezpecSchemu(*db, stary, *identita, overene) &&
               gvpsrv::zapisDavku(*db, ops).has_value();
      });
      zmeraj(ms[2], [&] { return commit(stale); });
      zmeraj(ms[3], [&] {
        sqlite3* db = otvor(a.cesta / "o.gvp");
        const bool ok = commit(db);
        sqlite3_close(db);
        return ok;
      });
    }
  }
  sqlite3_close(stale);
  const char* mena[] = {"sluzba", "pred", "holy_drzany", "holy_otvarany"};
  double p50[4], p99[4];
  for (int k = 0; k < 4; k++) {
    auto z = zoradene(ms[k]);
    p50[k] = z[z.size() / 2];
    p99[k] = z[z.size() * 99 / 100];
    state.counters[std::string(mena[k]) + "_p50_ms"] = p50[k];
    state.counters[std::string(mena[k]) + "_p99_ms"] = p99[k];
  }
  state.counters["sluzba_k_holemu_p50"] = p50[0] / p50[2];
  state.counters["sluzba_k_holemu_p99"] = p99[0] / p99[2];
  state.counters["pred_k_holemu_p50"] = p50[1] / p50[2];
  state.counters["pred_k_holemu_p99"] = p99[1] / p99[2];
}

// The migration check alone, to show its share of a saved note.
void BM_MigraciaAktualnehoSuboru(benchmark::State& state) {
  Adresar a;
  const fs::path p = a.cesta / "m.gvp";
  novyGvp(p);
  auto db = otvorDb(p);
  for (auto _ : state) benchmark::DoNotOptimize(gvpsrv::Migruj(db, *gvpsrv::SchemaProgramu()));
}

BENCHMARK(BM_ZapisDavku)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DekodujDavku)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PripravenyPrikaz)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Cli)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ogr2ogr)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_JednaOperacia)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JednaOperaciaSluzbou)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HolyCommit)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(0);
BENCHMARK(BM_PoznamkaStridavo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MigraciaAktualnehoSuboru)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
