// The reverse proxy against the same requests sent straight to its target, side by side in
// one run: a 100 MiB answer (throughput) and small requests one after another on a kept
// connection (latency p50/p99), through a proxy that reuses its target connections and
// through one that connects anew for every request. The ways are measured in turns (one
// transfer, or 500 small requests, each), so that the load of a shared machine falls on
// all of them alike.
//
//   build/bench/proxy_bench [rounds] [small requests per round] [all|reused|large|serve]
//
// "serve" only starts the target and the proxy and prints their ports, for curl or wrk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/http/reverse_proxy.hpp"
#include "internal/http/server.hpp"
#include "internal/http/soket.hpp"

namespace {

using Hodiny = std::chrono::steady_clock;
namespace soket = http::detail::soket;

constexpr int64_t kVelke = int64_t{100} << 20;

// A server on 127.0.0.1 with its Serve on a thread of its own.
class Beziaci {
 public:
  explicit Beziaci(http::Handler& h) : server_(h, http::Moznosti{.log = [](std::string_view) {}}) {
    auto l = http::Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().Text());
    port_ = l->Port();
    serve_ = std::async(std::launch::async, [this, l = std::move(*l)]() mutable { return server_.Serve(std::move(l)); });
  }
  ~Beziaci() {
    server_.Close();
    serve_.get();
  }
  int port() const { return port_; }

 private:
  http::Server server_;
  int port_ = 0;
  std::future<zaklad::Error> serve_;
};

// A keep-alive client that reads answers with a Content-Length and drops their bodies.
class Klient {
 public:
  explicit Klient(int port) {
    auto fd = soket::PripojLoopback(port);
    if (!fd) throw std::runtime_error(fd.error().Text());
    fd_ = *fd;
    buf_.resize(256 << 10);
  }
  ~Klient() { soket::Zavri(fd_); }

  // Sends the request and reads the whole answer; the body's length.
  int64_t Ziadaj(std::string_view poziadavka) {
    const std::string_view kusy[] = {poziadavka};
    if (soket::Pis(fd_, kusy)) throw std::runtime_error("send");
    size_t koniec;
    while ((koniec = zvysok_.find("\r\n\r\n")) == std::string::npos) Dopln();
    const std::string hlavicka = zvysok_.substr(0, koniec + 4);
    zvysok_.erase(0, koniec + 4);
    size_t cl = hlavicka.find("Content-Length: ");
    if (hlavicka.compare(9, 3, "200") != 0 || cl == std::string::npos) throw std::runtime_error(hlavicka);
    const int64_t dlzka = std::stoll(hlavicka.substr(cl + 16));
    int64_t treba = dlzka;
    const int64_t z = std::min<int64_t>(treba, static_cast<int64_t>(zvysok_.size()));
    zvysok_.erase(0, static_cast<size_t>(z));
    treba -= z;
    while (treba > 0) {
      auto n = soket::Citaj(fd_, buf_.data(), std::min<size_t>(buf_.size(), static_cast<size_t>(treba)),
                            std::chrono::seconds(10));
      if (!n || *n == 0) throw std::runtime_error("body ended early");
      treba -= static_cast<int64_t>(*n);
    }
    return dlzka;
  }

 private:
  void Dopln() {
    auto n = soket::Citaj(fd_, buf_.data(), buf_.size(), std::chrono::seconds(10));
    if (!n || *n == 0) throw std::runtime_error("connection ended");
    zvysok_.append(buf_.data(), *n);
  }

  int fd_ = -1;
  std::vector<char> buf_;
  std::string zvysok_;
};

double Percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Vysledok {
  double mb_s = 0;
  double p50_us = 0, p99_us = 0;
};

// One way to the target (direct, or through one of the proxies) with a keep-alive client
// of its own.
struct Cesta {
  explicit Cesta(int port) : k(port) { k.Ziadaj("GET /male HTTP/1.1\r\nHost: b\r\n\r\n"); }  // warms the proxy's too
  Klient k;
  std::vector<double> mb_s, casy_us;
};

// The ways measured in turns, a transfer or a block of small requests each, so that a
// change in the machine's load falls on all of them alike.
std::vector<Vysledok> Zmeraj(const std::vector<int>& porty, int male, bool velke) {
  std::vector<std::unique_ptr<Cesta>> cesty;
  for (int port : porty) cesty.push_back(std::make_unique<Cesta>(port));
  if (velke) {
    // The median of a few transfers: single ones vary a lot on a shared machine.
    for (int i = 0; i < 5; ++i) {
      for (auto& c : cesty) {
        auto od = Hodiny::now();
        if (c->k.Ziadaj("GET /velke HTTP/1.1\r\nHost: b\r\n\r\n") != kVelke) throw std::runtime_error("size");
        const double s = std::chrono::duration<double>(Hodiny::now() - od).count();
        c->mb_s.push_back(static_cast<double>(kVelke) / s / 1e6);
      }
    }
  }
  constexpr int kBlok = 500;
  for (int hotove = 0; hotove < male; hotove += kBlok) {
    for (auto& c : cesty) {
      for (int i = hotove; i < std::min(male, hotove + kBlok); ++i) {
        auto t = Hodiny::now();
        c->k.Ziadaj("GET /male HTTP/1.1\r\nHost: b\r\nAccept: */*\r\n\r\n");
        c->casy_us.push_back(std::chrono::duration<double, std::micro>(Hodiny::now() - t).count());
      }
    }
  }
  std::vector<Vysledok> out;
  for (auto& c : cesty) {
    Vysledok v;
    if (!c->mb_s.empty()) v.mb_s = Percentil(c->mb_s, 0.5);
    if (!c->casy_us.empty()) {
      v.p50_us = Percentil(c->casy_us, 0.50);
      v.p99_us = Percentil(c->casy_us, 0.99);
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int kola = argc > 1 ? std::atoi(argv[1]) : 3;
  const int male = argc > 2 ? std::atoi(argv[2]) : 20000;
  const bool vsetko = argc <= 3 || std::string_view(argv[3]) != "reused";

  const std::string mib(1 << 20, 'x');
  http::HandlerFunc ciel([&](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Content-Type", "application/octet-stream");
    if (r.path == "/velke") {
      w.header().Set("Content-Length", std::to_string(kVelke));
      for (int64_t i = 0; i < kVelke; i += static_cast<int64_t>(mib.size())) {
        if (!w.Write(mib)) return;
      }
    } else {
      (void)w.Write(R"({"ok":true})");
    }
  });
  Beziaci server_ciela(ciel);
  const http::Ciel adresa = http::Ciel::Loopback(server_ciela.port());

  http::ReverseProxy s_opatovnym;
  http::ReverseProxy bez_opatovneho(http::MoznostiProxy{.max_idle_spojeni = 0});
  http::HandlerFunc h1([&](http::ResponseWriter& w, http::Request& r) { s_opatovnym.Preposli(w, r, adresa); });
  http::HandlerFunc h2([&](http::ResponseWriter& w, http::Request& r) { bez_opatovneho.Preposli(w, r, adresa); });
  Beziaci proxy1(h1);
  Beziaci proxy2(h2);

  if (argc > 3 && std::string_view(argv[3]) == "serve") {
    // The target and the proxy for an outside client (curl, wrk) until standard input ends.
    std::printf("direct %d proxy %d\n", server_ciela.port(), proxy1.port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  if (argc > 3 && std::string_view(argv[3]) == "large") {
    // Only large answers through the proxy, for watching its threads with top or perf.
    for (int kolo = 1; kolo <= kola; ++kolo) {
      std::printf("%d: %.0f MB/s\n", kolo, Zmeraj({proxy1.port()}, 0, true)[0].mb_s);
      std::fflush(stdout);
    }
    return 0;
  }
  std::printf("%-6s %-26s %10s %10s %10s\n", "round", "path", "MB/s", "p50 us", "p99 us");
  for (int kolo = 1; kolo <= kola; ++kolo) {
    std::vector<int> porty = {server_ciela.port(), proxy1.port()};
    if (vsetko) porty.push_back(proxy2.port());
    const auto v = Zmeraj(porty, male, vsetko);
    const Vysledok priamo = v[0], proxy = v[1], nove = vsetko ? v[2] : Vysledok{};
    std::printf("%-6d %-26s %10.0f %10.1f %10.1f\n", kolo, "direct", priamo.mb_s, priamo.p50_us, priamo.p99_us);
    std::printf("%-6d %-26s %10.0f %10.1f %10.1f\n", kolo, "proxy, reused connections", proxy.mb_s, proxy.p50_us,
                proxy.p99_us);
    std::printf("%-6d %-26s %10.0f %10.1f %10.1f\n", kolo, "proxy, new connections", nove.mb_s, nove.p50_us,
                nove.p99_us);
    std::printf("%-6d ratios: throughput %.2f, p50 %.2fx, p99 %.2fx (new connections: %.2f, %.2fx, %.2fx)\n", kolo,
                proxy.mb_s / priamo.mb_s, proxy.p50_us / priamo.p50_us, proxy.p99_us / priamo.p99_us,
                nove.mb_s / priamo.mb_s, nove.p50_us / priamo.p50_us, nove.p99_us / priamo.p99_us);
    std::fflush(stdout);
  }
  return 0;
}
