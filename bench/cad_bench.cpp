// Event fan-out of the CAD bridge: one adapter pushes events as fast as it can while 100
// viewers hold the event stream open, against the same events from the same adapter
// written straight to 100 sockets by a loop of this program (no bridge, no HTTP). Each
// side reports the events delivered per second (all viewers together), how many of the
// pushed events each viewer saw, and how far the resident size rose during the burst.
//
//   build/bench/cad_bench [events]      (default 20000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/cadmost/sluzba.hpp"
#include "internal/http/server.hpp"
#include "internal/http/soket.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace {

namespace fs = std::filesystem;
namespace soket = http::detail::soket;
using namespace std::chrono_literals;
using Hodiny = std::chrono::steady_clock;

constexpr int kDivakov = 100;

int64_t RezidentneKiB() {
  std::ifstream f("/proc/self/status");
  std::string pole;
  int64_t kib = -1;
  while (f >> pole) {
    if (pole == "VmRSS:" && f >> kib) break;
  }
  return kib;
}

// One viewer: reads its socket on a thread of its own and counts the push frames,
// taking the chunked framing apart when the stream is chunked.
class Divak {
 public:
  Divak(int fd, bool chunked) : fd_(fd), chunked_(chunked) {
    vlakno_ = std::thread([this] { citaj(); });
  }
  ~Divak() {
    soket::Vypni(fd_);
    vlakno_.join();
    soket::Zavri(fd_);
  }
  int64_t Pocet() const { return pocet_.load(); }
  Hodiny::time_point Posledne() const { return Hodiny::time_point(Hodiny::duration(posledne_.load())); }

 private:
  void citaj() {
    char b[65536];
    while (true) {
      auto n = soket::Citaj(fd_, b, sizeof b, 60s);
      if (!n || *n == 0) return;
      spracuj(std::string_view(b, *n));
      posledne_ = Hodiny::now().time_since_epoch().count();
    }
  }
  void spracuj(std::string_view s) {
    if (!chunked_) return pridaj(s);
    while (hlavicka_ && !s.empty()) {
      // The response header ends with an empty line.
      riadok_ += s.front();
      s.remove_prefix(1);
      if (riadok_.ends_with("\r\n\r\n")) {
        hlavicka_ = false;
        riadok_.clear();
      }
    }
    while (!s.empty()) {
      if (zvysok_ > 0) {
        size_t k = std::min<size_t>(zvysok_, s.size());
        pridaj(s.substr(0, k));
        s.remove_prefix(k);
        zvysok_ -= k;
        continue;
      }
      // A chunk's size line, or the line break after a chunk's data.
      size_t nl = s.find('\n');
      riadok_.append(s.substr(0, nl == std::string_view::npos ? s.size() : nl));
      if (nl == std::string_view::npos) return;
      s.remove_prefix(nl + 1);
      if (!riadok_.empty() && riadok_ != "\r") zvysok_ = std::stoul(riadok_, nullptr, 16);
      riadok_.clear();
    }
  }
  // Push frames are counted by their first line.
  void pridaj(std::string_view s) {
    constexpr std::string_view kZaciatok = "event: push\n";
    for (char c : s) {
      okno_[dlzka_++ % kZaciatok.size()] = c;
      if (dlzka_ < kZaciatok.size() || c != '\n') continue;
      bool zhoda = true;
      for (size_t i = 0; i < kZaciatok.size() && zhoda; ++i) {
        zhoda = okno_[(dlzka_ + i) % kZaciatok.size()] == kZaciatok[i];
      }
      if (zhoda) ++pocet_;
    }
  }

  int fd_;
  bool chunked_;
  std::thread vlakno_;
  std::atomic<int64_t> pocet_{0};
  std::atomic<Hodiny::rep> posledne_{0};
  bool hlavicka_ = true;
  size_t zvysok_ = 0;
  std::string riadok_;
  char okno_[12] = {};
  size_t dlzka_ = 0;
};

struct Vysledok {
  double za_sekundu = 0;
  int64_t najmenej = 0, najviac = 0;
  double mib = 0;
};

// Samples the resident size until stopped; the peak above the start.
class Pamat {
 public:
  Pamat() : zaciatok_(RezidentneKiB()), spicka_(zaciatok_) {
    vlakno_ = std::thread([this] {
      while (!stop_) {
        spicka_ = std::max<int64_t>(spicka_, RezidentneKiB());
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  double Stop() {
    stop_ = true;
    vlakno_.join();
    return static_cast<double>(spicka_ - zaciatok_) / 1024.0;
  }

 private:
  int64_t zaciatok_;
  std::atomic<int64_t> spicka_;
  std::atomic<bool> stop_{false};
  std::thread vlakno_;
};

// Waits until the viewers have been quiet for a moment; the time of the last frame.
Vysledok Zhrn(const std::vector<std::unique_ptr<Divak>>& divaci, Hodiny::time_point zaciatok, Pamat& pamat) {
  int64_t spolu = -1;
  while (true) {
    std::this_thread::sleep_for(300ms);
    int64_t teraz = 0;
    for (const auto& d : divaci) teraz += d->Pocet();
    if (teraz == spolu) break;
    spolu = teraz;
  }
  Vysledok v;
  v.mib = pamat.Stop();
  Hodiny::time_point koniec = zaciatok;
  v.najmenej = INT64_MAX;
  for (const auto& d : divaci) {
    koniec = std::max(koniec, d->Posledne());
    v.najmenej = std::min(v.najmenej, d->Pocet());
    v.najviac = std::max(v.najviac, d->Pocet());
  }
  v.za_sekundu = static_cast<double>(spolu) / std::chrono::duration<double>(koniec - zaciatok).count();
  return v;
}

Vysledok CezMost(const fs::path& pluginy, int64_t n) {
  pluginy::Moznosti m = pluginy::Predvolene();
  m.Op = 600s;
  m.PingInterval = 1h;
  m.KonfigCesta = (pluginy.parent_path() / "pluginy.json").string();
  auto host = pluginy::Host::Otvor(pluginy, m);
  (void)host->Zapni("a");
  auto most = cadmost::Sluzba::Nova(host.get());
  http::HandlerFunc handler([&](http::ResponseWriter& w, http::Request& r) {
    most->ServeHTTP(w, r, std::string_view(r.path).substr(5), {});
  });
  http::Server server(handler);
  auto l = http::Listener::Listen("127.0.0.1", 0);
  if (!l) throw std::runtime_error(l.error().Text());
  const int port = l->Port();
  std::thread serve([&] { (void)server.Serve(std::move(*l)); });

  std::vector<std::unique_ptr<Divak>> divaci;
  for (int i = 0; i < kDivakov; ++i) {
    auto fd = soket::PripojLoopback(port);
    if (!fd) throw std::runtime_error(fd.error().Text());
    const std::string_view ziadost = "GET /cad/udalosti HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)soket::Pis(*fd, std::span(&ziadost, 1));
    divaci.push_back(std::make_unique<Divak>(*fd, true));
  }
  while (most->Stav().klienti < kDivakov || !host->Najdi("a")->Bezi()) std::this_thread::sleep_for(10ms);

  Pamat pamat;
  const auto zaciatok = Hodiny::now();
  auto [_, chyba] = most->Zavolaj("a", "davka", "{\"n\":" + std::to_string(n) + "}");
  if (chyba) throw std::runtime_error(chyba->Text());
  Vysledok v = Zhrn(divaci, zaciatok, pamat);
  divaci.clear();
  server.Close();
  serve.join();
  most.reset();
  host->Zavri();
  return v;
}

// The same adapter's events, each line framed as the bridge frames it and written to
// every socket in turn from one loop.
Vysledok Priamo(const fs::path& plugin, int64_t n) {
  auto l = http::Listener::Listen("127.0.0.1", 0);
  if (!l) throw std::runtime_error(l.error().Text());
  std::vector<std::unique_ptr<Divak>> divaci;
  std::vector<int> zapis;
  for (int i = 0; i < kDivakov; ++i) {
    auto fd = soket::PripojLoopback(l->Port());
    if (!fd) throw std::runtime_error(fd.error().Text());
    soket::Prijate p;
    zaklad::Error e;
    while (soket::Prijmi(l->fd(), p, &e) != soket::Prijatie::Ok) (void)soket::CakajNaCitanie(l->fd(), 100ms);
    zapis.push_back(p.fd);
    divaci.push_back(std::make_unique<Divak>(*fd, false));
  }
  auto proc = zaklad::Proces::Spusti(
      {.argv = {plugin.string()}, .vstup = zaklad::Prud::Rura, .vystup = zaklad::Prud::Rura});
  if (!proc) throw std::runtime_error(proc.error().Text());

  Pamat pamat;
  const auto zaciatok = Hodiny::now();
  if (proc->Vstup().Pis("{\"id\":1,\"op\":\"davka\",\"args\":{\"n\":" + std::to_string(n) + "}}\n")) {
    throw std::runtime_error("write");
  }
  std::string buf;
  char kus[65536];
  bool koniec = false;
  while (!koniec) {
    auto r = proc->Vystup().Citaj(kus);
    if (!r || *r == 0) break;
    buf.append(kus, *r);
    size_t zac = 0;
    for (size_t nl; (nl = buf.find('\n', zac)) != std::string::npos; zac = nl + 1) {
      std::string_view riadok(buf.data() + zac, nl - zac);
      auto v = zaklad::json::Parse(riadok);
      if (!v) continue;
      if (v->Member("id")) {
        koniec = true;
        break;
      }
      std::string telo = R"({"typ":"push","adapter":"a","udalost":)";
      telo += v->Member("udalost")->Raw();
      telo += ",\"data\":";
      telo += v->Member("data")->Raw();
      telo += "}";
      const std::string ramec = "event: push\ndata: " + telo + "\n\n";
      const std::string_view k = ramec;
      for (int fd : zapis) (void)soket::Pis(fd, std::span(&k, 1));
    }
    buf.erase(0, zac);
  }
  Vysledok v = Zhrn(divaci, zaciatok, pamat);
  for (int fd : zapis) soket::Zavri(fd);
  divaci.clear();
  proc->Vstup().Zavri();
  (void)proc->Pockaj();
  return v;
}

void Vypis(const char* meno, const Vysledok& v, int64_t n) {
  std::printf("%-8s %12.0f events/s delivered  per viewer %lld..%lld of %lld  resident +%.1f MiB\n", meno,
              v.za_sekundu, static_cast<long long>(v.najmenej), static_cast<long long>(v.najviac),
              static_cast<long long>(n), v.mib);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t n = argc > 1 ? std::stoll(argv[1]) : 20000;
  auto adresar = zaklad::VytvorDocasnyAdresar("cad-bench");
  if (!adresar) return 1;
  const fs::path koren = *adresar;
  const fs::path pluginy = koren / "plugins";
  fs::create_directories(pluginy);
  const fs::path plugin = pluginy / "a";
  fs::create_symlink(GV_TESTPLUGIN, plugin);
  (void)zaklad::ZapisSubor(plugin.string() + ".rezim",
                           R"({"manifest":{"protokol":1,"druh":"cad","id":"a","jadro":["ping","identify",)"
                           R"("getActiveFile","flyTo","getSelection"],"schopnosti":["davka"]}})");
  try {
    Vypis("most", CezMost(pluginy, n), n);
    Vypis("priamo", Priamo(plugin, n), n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cad_bench: %s\n", e.what());
    return 1;
  }
  std::error_code ec;
  fs::remove_all(koren, ec);
  return 0;
}
