// The catalogue image read where it lies (inside the package only).
//
// A small read-only SQLite VFS: SQLite asks it for pages of the database file, and it
// reads them through the container's own reader at the catalogue's offset. Nothing is
// copied and nothing is written: writes and truncation are refused, and so is every
// file but the database itself (journal, WAL, temporary files), so SQLite never creates
// one on disk.
#pragma once

#include <cstdint>
#include <string>

#include "internal/gvcread/reader_at.hpp"
#include "internal/zaklad/chyba.hpp"

namespace gvcread {

// The bytes [ofset, ofset + dlzka) of a reader as one database file for SQLite, known
// under Uri() with the VFS named kVfsKatalogu while this object lives. Open it with one
// connection and close that connection before this is destroyed. Any number of images
// may be open at once, each from its own thread.
class ObrazKatalogu {
 public:
  ObrazKatalogu(const ReaderAt& r, int64_t ofset, int64_t dlzka);
  ~ObrazKatalogu();
  ObrazKatalogu(const ObrazKatalogu&) = delete;
  ObrazKatalogu& operator=(const ObrazKatalogu&) = delete;

  // The name to open as a URI (sqlite::Moznosti::uri) with the VFS Vfs().
  const std::string& Uri() const { return uri_; }
  // The VFS's name; it is registered on first use.
  static const char* Vfs();

  // The reader's first error, if a read of the connection failed; SQLite itself only
  // reports "disk I/O error".
  const zaklad::Error& ChybaCitania() const { return chyba_; }

  // For the VFS: n bytes at off within the image. Past its end the rest is zeros and the
  // result is SQLite's short read.
  int Citaj(void* buf, int n, int64_t off);
  int64_t Dlzka() const { return dlzka_; }

 private:
  const ReaderAt& r_;
  int64_t ofset_;
  int64_t dlzka_;
  uint64_t id_;
  std::string uri_;
  zaklad::Error chyba_;
};

}  // namespace gvcread
