// An opened GVC container: its header, its catalogue and the way back to its payloads.
//
// A Container is immutable after opening; GetFile may be called from any number of
// threads at once. Opened with Open, it holds no file between calls: each GetFile opens
// Path, reads and closes again. Opened with OpenReaderAt, it reads through the caller's
// reader, which must stay alive and open for as long as the container is used.
//
// Failures of the kinds in internal/gvc/chyby.hpp (magic, footer, version, checksum and
// length, compression, a missing file) carry that code in their cause chain; failures
// to read a payload's bytes and the database's own catalogue errors carry none.
//
// The catalogue is outside input, read in place (never copied to disk) and within
// limits of time and memory. A catalogue that is not what the format says (payloady or
// meta a view, a virtual table, or with columns computed on reading) or that needs more
// than those limits fails with ErrInvalidMagic: it is not a container this reader takes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/gvc/header.hpp"
#include "internal/gvc/row.hpp"
#include "internal/gvcread/reader_at.hpp"
#include "internal/gvcread/rozpocet.hpp"
#include "internal/zaklad/chyba.hpp"

namespace gvcread {

// The most a zstd payload without a recorded length (dlzka_raw NULL) may decode to.
// Decoding stops there with an ErrChecksum error instead of exhausting memory.
inline constexpr int64_t kMaxDlzkaBezZaznamu = int64_t{2} << 30;  // 2 GiB

struct Container {
  // Empty when opened from a reader.
  std::string Path;
  gvc::Header Header;
  // The catalogue offset S and the file size F.
  int64_t SqliteOff = 0;
  int64_t FileSize = 0;
  // In ascending id order.
  std::vector<gvc::Row> Rows;
  std::map<std::string, std::string> Meta;
  // Meta has the key "origin_x": a georeferenced job.
  bool HasGeo = false;
  // Set only by OpenReaderAt; not owned.
  const ReaderAt* Reader = nullptr;

  // One payload with every check: its stored bytes are read, their XXH64 compared with
  // the row, and they are decompressed as the row says. zstd output is bounded: past a
  // recorded dlzka_raw decoding stops at once with the length-mismatch error (its first
  // number is the size the first frame declares when that is too much, else the length
  // decoding had reached, which is more than expected); without dlzka_raw, past
  // kMaxDlzkaBezZaznamu with "dĺžka po dekompresii presahuje N B (PATH)".
  //
  // A payload of zero bytes is empty wherever its offset lies, as long as that is not
  // negative.
  zaklad::Vysledok<std::string> GetFile(const gvc::Row& row) const;
  // The same within a memory budget shared with other extractions (see rozpocet.hpp):
  // the result's size is reserved from it before it is allocated, and a payload that
  // does not fit into what is left fails with ErrNadRozpocet.
  zaklad::Vysledok<std::string> GetFile(const gvc::Row& row, Rozpocet& rozpocet) const;

 private:
  zaklad::Vysledok<std::string> ziskaj(const gvc::Row& row, Rozpocet* rozpocet) const;
};

// Opens the file at path, reads and checks the header, the footer and the catalogue,
// and closes the file again.
zaklad::Vysledok<Container> Open(const std::string& path);

// The same from a positional reader of the given size; the container keeps the reader.
zaklad::Vysledok<Container> OpenReaderAt(const ReaderAt& reader, int64_t size);

// The project UUID of the file at path, reading only its first 46 bytes (the major
// version is not checked). Used to group the files of one job.
zaklad::Vysledok<std::string> ReadProjektUUID(const std::string& path);

}  // namespace gvcread
