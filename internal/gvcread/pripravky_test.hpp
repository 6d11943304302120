// Fixtures of the gvcread tests: temporary folders and containers built with the writer,
// broken ones included.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "internal/zaklad/platforma.hpp"
#include "internal/gvc/header.hpp"
#include "internal/gvc/row.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace gvcread::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class Adresar {
 public:
  Adresar() {
    auto a = zaklad::VytvorDocasnyAdresar("gvcread", ::testing::TempDir());
    if (!a) ADD_FAILURE() << a.error().Text();
    cesta_ = a.value_or("");
  }
  ~Adresar() {
    std::error_code ec;
    fs::remove_all(cesta_, ec);
  }
  Adresar(const Adresar&) = delete;
  Adresar& operator=(const Adresar&) = delete;

  const fs::path& cesta() const { return cesta_; }
  std::string operator/(const std::string& meno) const { return zaklad::TextCesty(cesta_ / zaklad::CestaZTextu(meno)); }

 private:
  fs::path cesta_;
};

inline const std::string kProjekt = "11111111-2222-4333-8444-555555555555";
inline const std::string kIny = "99999999-8888-4777-8666-555555555555";
inline const std::string kAutor = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

inline gvc::Header Hlavicka(const std::string& projekt = kProjekt) {
  return gvc::Header{.Major = 3, .Minor = 7, .ProjektUUID = projekt, .AutorUUID = kAutor, .CreatedTS = -42};
}

struct Kontajner {
  gvc::Header header = Hlavicka();
  std::vector<gvcpack::Polozka> polozky;
  std::map<std::string, std::string> meta;
  // Changes the rows before the catalogue is written.
  std::function<void(std::vector<gvc::Row>&)> uprav;
  // Run on the catalogue before it is written.
  std::vector<std::string> sql;
};

// Writes k to path; fails the test on an error.
inline void Zapis(const std::string& path, const Kontajner& k) {
  auto z = gvcpack::Zapisovac::Vytvor(path, k.header);
  ASSERT_TRUE(z) << z.error().Text();
  for (const auto& p : k.polozky) {
    auto r = z->Pridaj(p);
    ASSERT_TRUE(r) << r.error().Text();
  }
  z->Meta() = k.meta;
  if (k.uprav) k.uprav(z->Riadky());
  zaklad::Error e = z->Uzavri(k.sql);
  ASSERT_FALSE(e) << e.Text();
}

inline std::string Citaj(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void ZapisBajty(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// SQL that lets a required column hold NULL: the table is rebuilt without constraints.
inline std::string BezObmedzeni(const std::string& zmena) {
  return "CREATE TABLE p2 AS SELECT * FROM payloady; DROP TABLE payloady; ALTER TABLE p2 RENAME TO payloady; " +
         zmena;
}

// Bytes that are not a zstd frame and compress badly, of length n.
inline std::string Sum(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// What a piece of work did in a child process of its own.
struct VysledokDietata {
  bool dobehlo = false;       // false: killed at the time-out
  std::string text;           // what the work returned
  // How far the child's resident size rose above what it inherited (its peak, VmHWM,
  // reset at the start, less its resident size then).
  int64_t najviac_kib = 0;
};

// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
inline int64_t PolozkaStavu(const char* meno) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char riadok[256];
  const std::string vzor = std::string(meno) + ": %ld kB";
  int64_t kib = -1;
  while (std::fgets(riadok, sizeof riadok, f)) {
    if (std::sscanf(riadok, vzor.c_str(), &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

// Runs praca in a forked child, so that its memory is measured alone and a hang can be
// ended: the child is killed (by its own id) when it has not finished within limit.
inline VysledokDietata VDietati(const std::function<std::string()>& praca,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto dieta = zaklad::Proces::Rozdvoj(
      [&] {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
          std::fputs("5", f);  // resets the peak to the present size
          std::fclose(f);
        }
        const int64_t na_zaciatku = PolozkaStavu("VmRSS");
        std::string out = praca();
        out = std::to_string(PolozkaStavu("VmHWM") - na_zaciatku) + "\n" + out;
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      },
      {.vystup = zaklad::Prud::Rura});
  if (!dieta) {
    ADD_FAILURE() << dieta.error().Text();
    return {};
  }
  VysledokDietata v;
  auto prijate = dieta->Vystup().CitajVsetko(limit);
  v.dobehlo = prijate.has_value();
  if (!v.dobehlo) (void)dieta->Zabi();
  auto stav = dieta->Pockaj();
  if (v.dobehlo && !(stav && stav->Uspech())) v.dobehlo = false;
  const size_t nl = v.dobehlo ? prijate->find('\n') : std::string::npos;
  if (nl != std::string::npos) {
    v.najviac_kib = std::stoll(prijate->substr(0, nl));
    v.text = prijate->substr(nl + 1);
  }
  return v;
}

}  // namespace gvcread::test
