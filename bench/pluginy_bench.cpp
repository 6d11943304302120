// Plugin calls side by side with a bare pipe echo between two processes, the memory we
// hold per running plugin, and the start of 20 plugins at once. The plugins are copies
// of the test plugin (links to it) in a temporary plugins folder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/pluginy/host.hpp"
#include "internal/zaklad/platforma.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Hodiny = std::chrono::steady_clock;

// A small call: a request line of about the size the CAD bridge sends.
const std::string kArgs = R"({"x":1234.5,"y":-42.25,"z":7})";

void Percentily(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The same line through `cat` and back: the least any line protocol over pipes can cost.
void BM_RuraEcho(benchmark::State& state) {
  auto p = zaklad::Proces::Spusti({.argv = {"cat"}, .vstup = zaklad::Prud::Rura, .vystup = zaklad::Prud::Rura});
  if (!p) {
    state.SkipWithError(p.error().Text().c_str());
    return;
  }
  const std::string riadok = R"({"id":1,"op":"echo","args":)" + kArgs + "}\n";
  std::vector<double> us;
  char buf[4096];
  for (auto _ : state) {
    const auto t = Hodiny::now();
    if (p->Vstup().Pis(riadok)) break;
    size_t prislo = 0;
    while (prislo < riadok.size()) {
      auto n = p->Vystup().Citaj(buf);
      if (!n || *n == 0) break;
      prislo += *n;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Hodiny::now() - t).count());
  }
  Percentily(state, us);
  p->Vstup().Zavri();
  (void)p->Pockaj();
}
BENCHMARK(BM_RuraEcho)->Iterations(20000)->Unit(benchmark::kMicrosecond);

struct Priecinok {
  fs::path koren;
  explicit Priecinok(int n, const std::string& druh) {
    koren = zaklad::VytvorDocasnyAdresar("pluginy-bench").value();
    fs::create_directories(koren / "plugins");
    for (int i = 0; i < n; ++i) {
      const std::string id = "p" + std::to_string(i);
      const fs::path exe = koren / "plugins" / (id + ".exe");
      fs::create_symlink(GV_TESTPLUGIN, exe);
      const std::string manifest =
          druh == "sluzba"
              ? R"({"protokol":1,"druh":"sluzba","id":")" + id + R"(","cesty":["/)" + id + R"("]})"
              : R"({"protokol":1,"druh":"cad","id":")" + id +
                    R"(","jadro":["ping","identify","getActiveFile","flyTo","getSelection"],"schopnosti":["echo"]})";
      (void)zaklad::ZapisSubor(exe.string() + ".rezim", R"({"manifest":)" + manifest + "}");
    }
  }
  ~Priecinok() { fs::remove_all(koren); }
  std::unique_ptr<pluginy::Host> Otvor() const {
    pluginy::Moznosti m = pluginy::Predvolene();
    return pluginy::Host::Otvor(koren / "plugins", m);
  }
};

bool VsetkyBezia(const pluginy::Host& h) {
  for (const auto& p : h.Vsetky()) {
    if (p->StavPluginu() == pluginy::kNedostupny) return false;
  }
  return true;
}

void BM_PluginZavolaj(benchmark::State& state) {
  Priecinok d(1, "cad");
  auto h = d.Otvor();
  h->SpustiZapnute("cad");
  (void)h->Zapni("p0");
  while (!VsetkyBezia(*h)) std::this_thread::sleep_for(1ms);
  pluginy::Plugin& p = *h->Najdi("p0");
  std::vector<double> us;
  for (auto _ : state) {
    const auto t = Hodiny::now();
    auto [vysledok, chyba] = p.Zavolaj("echo", kArgs);
    us.push_back(std::chrono::duration<double, std::micro>(Hodiny::now() - t).count());
    if (chyba) {
      state.SkipWithError(chyba->Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(vysledok);
  }
  Percentily(state, us);
  h->Zavri();
}
BENCHMARK(BM_PluginZavolaj)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Resident memory of this process (statm's second field), in KiB.
double RezidentnaKiB() {
  std::ifstream f("/proc/self/statm");
  long celkom = 0, rezidentna = 0;
  f >> celkom >> rezidentna;
  return static_cast<double>(rezidentna) * 4.0;
}

// 20 services enabled and started at once: the time until every one has answered its
// first ping, and what we hold for them (heap and resident size, threads' stacks included).
void BM_Start20(benchmark::State& state) {
  Priecinok d(20, "sluzba");
  double heap = 0, rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto h = d.Otvor();
    const double h0 = static_cast<double>(mallinfo2().uordblks), r0 = RezidentnaKiB();
    state.ResumeTiming();
    for (const auto& p : h->Vsetky()) (void)h->Zapni(p->Id());
    while (!VsetkyBezia(*h)) std::this_thread::sleep_for(200us);
    state.PauseTiming();
    std::this_thread::sleep_for(100ms);
    heap = (static_cast<double>(mallinfo2().uordblks) - h0) / 20 / 1024;
    rss = (RezidentnaKiB() - r0) / 20;
    h->Zavri();
    h.reset();
    state.ResumeTiming();
  }
  state.counters["heap_KiB_na_plugin"] = heap;
  state.counters["rss_KiB_na_plugin"] = rss;
}
BENCHMARK(BM_Start20)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
