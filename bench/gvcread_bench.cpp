// Payload extraction: one large zstd payload through GetFile, and all payloads of a
// container of about 200 serially and with one task per core.
//
//   gvcread_bench [benchmark flags]        the benchmarks on fixtures made in $TMPDIR
//   gvcread_bench data FILE MIB            writes MIB MiB of synthetic point-cloud data
//
// GVC_BENCH_SUBOR=job.gvc GVC_BENCH_CESTA=path measures GetFile on that container's
// payload instead of the generated one (porovnanie_extrakcie.py uses this).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "internal/zaklad/platforma.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/paralelne.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace {

namespace fs = std::filesystem;

// Records shaped like a laser scan: coordinates along scan lines with noise, intensity,
// classes and colours that change slowly. Compresses about as well as real point clouds.
std::string MracnoBodov(size_t bajtov, uint32_t seed = 7) {
  std::mt19937 g(seed);
  std::normal_distribution<double> sum(0, 1);
  std::string out;
  out.reserve(bajtov + 32);
  double x = 0, y = 0, z = 250;
  uint16_t r = 120, gr = 130, b = 110;
  auto pridaj = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (uint32_t i = 0; out.size() < bajtov; ++i) {
    x += 0.012 + 0.003 * sum(g);
    if (i % 4000 == 0) {
      x = 0;
      y += 0.05;
    }
    z += 0.002 * sum(g) + 0.0004 * std::sin(x);
    pridaj(static_cast<int32_t>(std::lround(x * 1000)));
    pridaj(static_cast<int32_t>(std::lround((y + 0.002 * sum(g)) * 1000)));
    pridaj(static_cast<int32_t>(std::lround(z * 1000)));
    pridaj(static_cast<uint16_t>(std::clamp(900 + 120 * sum(g), 0.0, 65535.0)));
    pridaj(static_cast<uint8_t>(0x11));
    pridaj(static_cast<uint8_t>(i % 97 < 80 ? 2 : (i % 97 < 92 ? 5 : 6)));
    r = static_cast<uint16_t>(std::clamp(r + 3 * sum(g), 0.0, 255.0));
    gr = static_cast<uint16_t>(std::clamp(gr + 3 * sum(g), 0.0, 255.0));
    b = static_cast<uint16_t>(std::clamp(b + 3 * sum(g), 0.0, 255.0));
    pridaj(static_cast<uint16_t>(r << 8));
    pridaj(static_cast<uint16_t>(gr << 8));
    pridaj(static_cast<uint16_t>(b << 8));
  }
  out.resize(bajtov);
  return out;
}

fs::path Docasny() {
  static const fs::path dir = [] {
    auto a = zaklad::VytvorDocasnyAdresar("gvcread-bench");
    if (!a) std::abort();
    return fs::path(*a);
  }();
  return dir;
}

void Zapis(const std::string& path, const std::vector<gvcpack::Polozka>& polozky) {
  gvc::Header h{.ProjektUUID = gvcpack::NahodneUUID(), .AutorUUID = gvcpack::NahodneUUID()};
  auto z = gvcpack::Zapisovac::Vytvor(path, h);
  if (!z) std::abort();
  for (const auto& p : polozky) {
    if (!z->Pridaj(p)) std::abort();
  }
  if (z->Uzavri()) std::abort();
}

struct Velky {
  gvcread::Container c;
  gvc::Row row;
};

const Velky& VelkyKontajner() {
  static const Velky v = [] {
    std::string path;
    std::string cesta = "mracno.bin";
    if (const char* s = std::getenv("GVC_BENCH_SUBOR")) {
      path = s;
      if (const char* c = std::getenv("GVC_BENCH_CESTA")) cesta = c;
    } else {
      path = (Docasny() / "velky.gvc").string();
      Zapis(path, {{.Cesta = cesta, .Data = MracnoBodov(size_t{256} << 20)}});
    }
    auto c = gvcread::Open(path);
    if (!c) std::abort();
    for (const auto& r : c->Rows) {
      if (r.Cesta == cesta) return Velky{*c, r};
    }
    std::abort();
  }();
  return v;
}

// Payloads shaped like a viewer application and a job's tiles: many small texts, some
// scripts and wasm of a few hundred KiB, point-cloud tiles up to 2 MiB.
const gvcread::Container& MnohoPayloadov() {
  static const gvcread::Container c = [] {
    const std::string path = (Docasny() / "mnoho.gvc").string();
    std::vector<gvcpack::Polozka> polozky;
    std::mt19937 g(3);
    for (int i = 0; i < 200; ++i) {
      size_t velkost = i % 10 == 0 ? (size_t{1} << 20) + g() % (size_t{1} << 20)
                       : i % 3 == 0 ? 64 * 1024 + g() % (256 * 1024)
                                    : 1024 + g() % (16 * 1024);
      std::string data = MracnoBodov(velkost, static_cast<uint32_t>(i));
      polozky.push_back({.Cesta = "dlazdice/" + std::to_string(i) + ".bin", .Data = std::move(data),
                         .Compression = i % 7 == 0 ? "none" : "zstd"});
    }
    Zapis(path, polozky);
    auto otvoreny = gvcread::Open(path);
    if (!otvoreny) std::abort();
    return *otvoreny;
  }();
  return c;
}

void BM_GetFileVelky(benchmark::State& state) {
  const Velky& v = VelkyKontajner();
  for (auto _ : state) {
    auto d = v.c.GetFile(v.row);
    if (!d) state.SkipWithError(d.error().Text().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * v.row.DlzkaRaw.value_or(v.row.Dlzka));
  state.counters["stored_MiB"] = static_cast<double>(v.row.Dlzka) / (1 << 20);
}
BENCHMARK(BM_GetFileVelky)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ExtrahujVsetky(benchmark::State& state) {
  const gvcread::Container& c = MnohoPayloadov();
  int64_t bajtov = 0;
  for (const auto& r : c.Rows) bajtov += r.DlzkaRaw.value_or(r.Dlzka);
  for (auto _ : state) {
    auto v = gvcread::ExtrahujVsetky(c, c.Rows, static_cast<unsigned>(state.range(0)));
    if (!v) state.SkipWithError(v.error().chyba.Text().c_str());
    benchmark::DoNotOptimize(v);
    // The viewer keeps what it loads; returning the memory is not part of loading.
    state.PauseTiming();
    v = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bajtov);
  state.counters["payloads"] = static_cast<double>(c.Rows.size());
}
// 1: serially on the caller's thread; 0: one task per core.
BENCHMARK(BM_ExtrahujVsetky)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "data") == 0) {
    std::ofstream f(argv[2], std::ios::binary);
    std::string d = MracnoBodov(static_cast<size_t>(std::atoll(argv[3])) << 20);
    f.write(d.data(), static_cast<std::streamsize>(d.size()));
    return f ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Docasny(), ec);
  return 0;
}
