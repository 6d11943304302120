// Positional readers: where a container's bytes come from.
//
// ReadAt must allow any number of concurrent calls on one reader (a container opened
// from a reader is read from all the threads that extract its payloads); both readers
// here do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcread {

// ErrEOF: the data ended before the requested bytes; ErrUnexpectedEOF: a read of a
// known length ended part-way. zaklad's own, so that Is() holds across packages.
using zaklad::ErrEOF;
using zaklad::ErrUnexpectedEOF;

class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Fills buf with the bytes at off, all of them or fails: ErrEOF when the data ends
  // first, "negative offset" for off < 0, or the system's read error.
  virtual zaklad::Error ReadAt(std::span<char> buf, int64_t off) const = 0;
};

// Bytes in memory. Does not own them: they must outlive the reader.
class CitacPamate final : public ReaderAt {
 public:
  explicit CitacPamate(std::string_view data) : data_(data) {}
  zaklad::Error ReadAt(std::span<char> buf, int64_t off) const override;
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }

 private:
  std::string_view data_;
};

// An open file, read with positional reads (zaklad::Subor). Move-only; closes the file when
// destroyed.
class CitacSuboru final : public ReaderAt {
 public:
  // Fails with the system's error in Go's form: "open PATH: no such file or directory".
  // A folder opens (its reads fail); a pipe or a device is refused.
  static zaklad::Vysledok<CitacSuboru> Otvor(const std::string& cesta);

  // The current size of the file ("stat PATH: ..." on failure).
  zaklad::Vysledok<int64_t> Size() const { return subor_.AktualnaVelkost(); }
  zaklad::Error ReadAt(std::span<char> buf, int64_t off) const override;

 private:
  explicit CitacSuboru(zaklad::Subor s) : subor_(std::move(s)) {}
  zaklad::Subor subor_;
};

}  // namespace gvcread
