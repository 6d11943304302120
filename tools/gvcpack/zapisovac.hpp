// Writing GVC containers: for test fixtures, the demo job and viewer developers. The
// program itself never writes containers.
//
//   auto z = gvcpack::Zapisovac::Vytvor("job.gvc", header);
//   z->Pridaj({.Cesta = "index.html", .Data = html});
//   z->Meta()["origin_x"] = "1000";
//   if (Error e = z->Uzavri()) ...
//
// The header is written first, each payload as it is added, the catalogue and the footer
// on Uzavri. The rows and the meta map stay open to change until then, so a fixture can
// record wrong checksums, lengths, offsets or compressions; extra SQL run on the
// catalogue before it is written can store what a Row cannot say (NULLs, other types).
//
// A Zapisovac belongs to one thread. Move-only; a writer dropped without Uzavri leaves an
// incomplete file behind (closed).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/gvc/header.hpp"
#include "internal/gvc/row.hpp"
#include "internal/zaklad/chyba.hpp"

namespace gvcpack {

inline constexpr int kPredvolenaUroven = 3;

struct Polozka {
  std::string Cesta;
  // The payload's bytes as a reader is to get them back.
  std::string Data;
  // "none" or "zstd".
  gvc::Compression Compression = std::string(gvc::kCompressionZstd);
  // The zstd level.
  int Uroven = kPredvolenaUroven;
  // Empty: chosen by the extension of Cesta (MimeTyp).
  std::string MimeTyp;
  int64_t LodUroven = 0;
};

// The media type the writer records for a path: by its extension, else
// "application/octet-stream".
std::string MimeTyp(std::string_view cesta);

// A fresh random (version 4) UUID in its 36-character text form.
std::string NahodneUUID();

class Zapisovac {
 public:
  // Creates (or truncates) the file and writes the header. Major and minor are written
  // as given; both UUIDs must be exactly 36 bytes.
  static zaklad::Vysledok<Zapisovac> Vytvor(const std::string& cesta, const gvc::Header& header);

  Zapisovac(Zapisovac&& o) noexcept;
  Zapisovac& operator=(Zapisovac&&) = delete;
  Zapisovac(const Zapisovac&) = delete;
  Zapisovac& operator=(const Zapisovac&) = delete;
  ~Zapisovac();

  // Stores the payload after the ones before it (compressed as it says, with XXH64 and
  // dlzka_raw) and catalogues it with the next id; returns its row.
  zaklad::Vysledok<gvc::Row> Pridaj(const Polozka& p);
  // Stores bytes without cataloguing them; returns their offset.
  zaklad::Vysledok<int64_t> PridajBajty(std::string_view data);

  std::vector<gvc::Row>& Riadky() { return rows_; }
  std::map<std::string, std::string>& Meta() { return meta_; }

  // Writes the catalogue, runs sql_navyse on it first, writes the footer and closes the
  // file. The writer can do nothing more afterwards.
  zaklad::Error Uzavri(std::span<const std::string> sql_navyse = {});

 private:
  Zapisovac(std::FILE* f, std::string cesta) : f_(f), cesta_(std::move(cesta)) {}
  zaklad::Error Zapis(std::string_view data);

  std::FILE* f_ = nullptr;
  std::string cesta_;
  int64_t pozicia_ = 0;
  std::vector<gvc::Row> rows_;
  std::map<std::string, std::string> meta_;
};

// The SQLite image of a catalogue with these rows and this meta map, after sql_navyse.
zaklad::Vysledok<std::string> Katalog(std::span<const gvc::Row> rows, const std::map<std::string, std::string>& meta,
                                      std::span<const std::string> sql_navyse = {});

}  // namespace gvcpack
