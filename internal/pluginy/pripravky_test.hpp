// What the plugin tests share: a plugins folder of test plugins (links to the test plugin
// program, each with its mode file) and a logger that keeps its lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/pluginy/host.hpp"
#include "internal/zaklad/platforma.hpp"

namespace pluginy::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every line logged, with the time it came.
class ZapisovyLog final : public zaklad::Logger {
 public:
  void Print(std::string_view s) override {
    std::lock_guard l(mu_);
    riadky_.push_back({std::chrono::steady_clock::now(), std::string(s)});
  }
  std::vector<std::string> Riadky() const {
    std::lock_guard l(mu_);
    std::vector<std::string> out;
    for (const auto& r : riadky_) out.push_back(r.second);
    return out;
  }
  // When the first line containing text came, and how many such lines there are.
  size_t Pocet(std::string_view text) const {
    std::lock_guard l(mu_);
    size_t n = 0;
    for (const auto& r : riadky_) n += r.second.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::chrono::steady_clock::time_point> Kedy(std::string_view text) const {
    std::lock_guard l(mu_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& r : riadky_) {
      if (r.second.find(text) != std::string::npos) out.push_back(r.first);
    }
    return out;
  }
  std::string Vsetko() const {
    std::string s;
    for (const auto& r : Riadky()) s += r + "\n";
    return s;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> riadky_;
};

// The core operations of an adapter and what the test plugin can do besides.
inline const char* kJadro = R"("jadro":["ping","identify","getActiveFile","flyTo","getSelection"])";
inline const char* kSchopnosti =
    R"("schopnosti":["echo","spi","ticho","pid","prostredie","udalost","chyba","okbez","skonci"])";

inline std::string ManifestCad(const std::string& id, const std::string& navyse = "") {
  return R"({"protokol":1,"druh":"cad","id":")" + id + "\"," + kJadro + "," + kSchopnosti + navyse + "}";
}
inline std::string ManifestSluzba(const std::string& id, const std::string& navyse = "") {
  return R"({"protokol":1,"druh":"sluzba","id":")" + id + R"(","cesty":["/wms"],)" + kSchopnosti + navyse + "}";
}

class Priecinok {
 public:
  Priecinok() {
    auto d = zaklad::VytvorDocasnyAdresar("pluginy-test");
    if (!d) throw std::runtime_error(d.error().Text());  // fails the test that made it
    koren_ = *d;
    fs::create_directories(Pluginy());
  }
  ~Priecinok() {
    std::error_code ec;
    fs::remove_all(koren_, ec);
  }
  fs::path Pluginy() const { return koren_ / "plugins"; }
  fs::path Koren() const { return koren_; }

  // A test plugin named meno in the plugins folder, behaving as rezim (a JSON object).
  fs::path Pridaj(const std::string& meno, const std::string& rezim) {
    fs::path p = Pluginy() / meno;
    // A copy, not a link: Windows lets only administrators make symbolic links.
    fs::copy_file(GV_TESTPLUGIN, p);
    EXPECT_FALSE(zaklad::ZapisSubor(zaklad::TextCesty(p) + ".rezim", rezim));
    return p;
  }

 private:
  fs::path koren_;
};

// Options for fast tests: short limits and pauses, no supervision ticks unless asked.
inline Moznosti Rychle(std::shared_ptr<ZapisovyLog> log) {
  Moznosti m = Predvolene();
  m.Log = std::move(log);
  m.Identify = 5s;
  m.Op = 400ms;
  m.Ping = 1s;
  m.PingInterval = 1h;
  m.Grace = 300ms;
  m.PauzaRestartu = 200ms;
  return m;
}

// Waits up to the time for the condition.
inline bool Pockaj(const std::function<bool()>& f, std::chrono::milliseconds najviac = 10s) {
  const auto koniec = std::chrono::steady_clock::now() + najviac;
  while (!f()) {
    if (std::chrono::steady_clock::now() > koniec) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace pluginy::test
