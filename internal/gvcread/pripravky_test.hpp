// Fixtures of the gvcread tests: temporary folders and containers built with the writer,
// broken ones included.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "internal/gvc/header.hpp"
#include "internal/gvc/row.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace gvcread::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class Adresar {
 public:
  Adresar() {
    std::string vzor = (fs::path(::testing::TempDir()) / "gvcread-XXXXXX").string();
    if (::mkdtemp(vzor.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << vzor;
    cesta_ = vzor;
  }
  ~Adresar() {
    std::error_code ec;
    fs::remove_all(cesta_, ec);
  }
  Adresar(const Adresar&) = delete;
  Adresar& operator=(const Adresar&) = delete;

  const fs::path& cesta() const { return cesta_; }
  std::string operator/(const std::string& meno) const { return (cesta_ / meno).string(); }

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

}  // namespace gvcread::test
