// For the tests of this folder: a server on 127.0.0.1 with a handler given as a function,
// and a bare client on the HTTP layer's sockets, so that tests see the exact bytes on the
// wire.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/http/server.hpp"
#include "internal/http/soket.hpp"
#include "internal/zaklad/platforma.hpp"

namespace httptest {

// A running server; Close (or the destructor) ends it and checks what Serve returned.
class TestServer {
 public:
  // The handler runs on a thread of its own unless b says it never blocks.
  explicit TestServer(std::function<void(http::ResponseWriter&, http::Request&)> f, http::Moznosti m = {},
                      http::Blokuje b = http::Blokuje::Ano)
      : handler_(std::move(f), b), server_(handler_, std::move(m)) {
    auto l = http::Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().Text());
    port_ = l->Port();
    serve_ = std::async(std::launch::async, [this, l = std::move(*l)]() mutable { return server_.Serve(std::move(l)); });
  }
  ~TestServer() { Close(); }

  int port() const { return port_; }
  http::Server& server() { return server_; }
  // Closes the server; what Serve returned.
  zaklad::Error Close() {
    if (!vysledok_) {
      server_.Close();
      vysledok_ = serve_.get();
    }
    return *vysledok_;
  }
  zaklad::Error Shutdown(std::chrono::nanoseconds d) {
    if (!vysledok_) {
      server_.Shutdown(d);
      vysledok_ = serve_.get();
    }
    return *vysledok_;
  }

 private:
  http::HandlerFunc handler_;
  http::Server server_;
  int port_ = 0;
  std::future<zaklad::Error> serve_;
  std::optional<zaklad::Error> vysledok_;
};

struct Odpoved {
  std::string hlavicka;  // status line and header lines, with the final empty line
  int status = 0;
  std::vector<std::pair<std::string, std::string>> polia;
  std::string telo;      // decoded when chunked
  std::string surove;    // everything as received
  bool chunked = false;

  std::string Pole(std::string_view k) const {
    for (const auto& [a, b] : polia) {
      if (a == k) return b;
    }
    return {};
  }
  bool Ma(std::string_view k) const {
    for (const auto& p : polia) {
      if (p.first == k) return true;
    }
    return false;
  }
};

class Klient {
 public:
  explicit Klient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) : timeout_(timeout) {
    auto fd = http::detail::soket::PripojLoopback(port);
    if (!fd) throw std::runtime_error(fd.error().Text());
    fd_ = *fd;
  }
  Klient(const Klient&) = delete;
  Klient& operator=(const Klient&) = delete;
  Klient(Klient&& o) noexcept : fd_(std::exchange(o.fd_, -1)), timeout_(o.timeout_), buf_(std::move(o.buf_)) {}
  ~Klient() { Zavri(); }

  void Zavri() {
    http::detail::soket::Zavri(std::exchange(fd_, -1));
  }
  // Closes with a reset instead of an orderly end.
  void Resetuj() { http::detail::soket::ZavriResetom(std::exchange(fd_, -1)); }
  // Ends the sending direction only.
  void ZavriZapis() { http::detail::soket::VypniZapis(fd_); }

  void Posli(std::string_view s) {
    if (!SkusPoslat(s)) throw std::runtime_error("send");
  }
  // Posli that reports a failure (the server closed) instead of throwing.
  bool SkusPoslat(std::string_view s) {
    const std::string_view kusy[] = {s};
    return !http::detail::soket::Pis(fd_, kusy);
  }

  // Bytes until text appears (included), or throws.
  std::string CitajPo(std::string_view text) {
    while (buf_.find(text) == std::string::npos) {
      if (!Dopln()) throw std::runtime_error("connection ended before " + std::string(text));
    }
    size_t n = buf_.find(text) + text.size();
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }
  std::string CitajN(size_t n) {
    while (buf_.size() < n) {
      if (!Dopln()) throw std::runtime_error("connection ended early");
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }
  // Everything until the server closes.
  std::string CitajVsetko() {
    while (Dopln()) {
    }
    return std::exchange(buf_, {});
  }
  // Whether the server closed the connection (EOF or reset) within the time.
  bool Zatvorene(std::chrono::milliseconds d) {
    auto koniec = std::chrono::steady_clock::now() + d;
    while (true) {
      auto zostava = koniec - std::chrono::steady_clock::now();
      if (zostava <= std::chrono::nanoseconds(0)) return false;
      char b[4096];
      auto n = http::detail::soket::Citaj(fd_, b, sizeof b, zostava);
      if (!n) return !zaklad::Is(n.error(), http::ErrTimeout);
      if (*n == 0) return true;
      buf_.append(b, *n);
    }
  }
  // Whether nothing came and the connection is still open right now.
  bool Ticho() { return http::detail::soket::NicNeprislo(fd_); }

  // One response; a response without a body for HEAD and for 1xx, 204 and 304.
  Odpoved Citaj(bool head = false) {
    Odpoved o;
    o.hlavicka = CitajPo("\r\n\r\n");
    o.surove = o.hlavicka;
    o.status = std::stoi(o.hlavicka.substr(9, 3));
    size_t pos = o.hlavicka.find("\r\n") + 2;
    while (pos < o.hlavicka.size() - 2) {
      size_t kon = o.hlavicka.find("\r\n", pos);
      std::string riadok = o.hlavicka.substr(pos, kon - pos);
      size_t d = riadok.find(": ");
      o.polia.emplace_back(riadok.substr(0, d), riadok.substr(d + 2));
      pos = kon + 2;
    }
    if (head || o.status < 200 || o.status == 204 || o.status == 304) return o;
    if (o.Pole("Transfer-Encoding") == "chunked") {
      o.chunked = true;
      while (true) {
        std::string riadok = CitajPo("\r\n");
        o.surove += riadok;
        size_t n = std::stoul(riadok, nullptr, 16);
        if (n == 0) {
          o.surove += CitajPo("\r\n");
          break;
        }
        std::string kus = CitajN(n + 2);
        o.surove += kus;
        o.telo += kus.substr(0, n);
      }
    } else if (o.Ma("Content-Length")) {
      o.telo = CitajN(std::stoul(o.Pole("Content-Length")));
      o.surove += o.telo;
    } else {
      o.telo = CitajVsetko();
      o.surove += o.telo;
    }
    return o;
  }

  // A request and its response.
  Odpoved Ziadaj(std::string_view poziadavka, bool head = false) {
    Posli(poziadavka);
    return Citaj(head);
  }

 private:
  bool Dopln() {
    char b[16384];
    auto n = http::detail::soket::Citaj(fd_, b, sizeof b, timeout_);
    if (!n || *n == 0) return false;
    buf_.append(b, *n);
    return true;
  }

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buf_;
};

// An open file of the given content in the temporary folder; the name is removed at once.
inline zaklad::Vysledok<zaklad::Subor> DocasnySubor(std::string_view predpona, std::string_view obsah) {
  auto adresar = zaklad::VytvorDocasnyAdresar(predpona);
  if (!adresar) return zaklad::Zle(adresar.error());
  const std::string cesta = *adresar + "/subor";
  zaklad::Error e = zaklad::ZapisSubor(cesta, obsah);
  auto subor = e ? zaklad::Vysledok<zaklad::Subor>(zaklad::Zle(e)) : zaklad::Subor::Otvor(cesta);
  std::error_code ec;
  std::filesystem::remove_all(*adresar, ec);
  return subor;
}

// "GET /path HTTP/1.1" with Host and the given extra header lines.
inline std::string Get(std::string_view path, std::string_view extra = {}, std::string_view method = "GET") {
  std::string s(method);
  s += " ";
  s += path;
  s += " HTTP/1.1\r\nHost: test\r\n";
  s += extra;
  s += "\r\n";
  return s;
}

// The Date header's value matches "Mon, 02 Jan 2006 15:04:05 GMT".
inline bool JeDatum(std::string_view d) {
  return d.size() == 29 && d.substr(3, 2) == ", " && d.substr(25) == " GMT" &&
         http::ParseHttpDate(d).has_value();
}

}  // namespace httptest
