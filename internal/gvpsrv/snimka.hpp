// A GVP file held at its last commit while its bytes are sent.
//
// The bytes of an SQLite file on disk are its committed state only while no writer is
// between its first page write and its commit, and only once SQLite has rolled back the hot
// journal that a writer killed in the middle of a batch leaves behind. So a Snimka first
// opens the file through SQLite and begins a read transaction: SQLite rolls back a hot journal
// then and there, and the SHARED lock it takes keeps every other connection, of this process
// or another, from writing into the file until the Snimka is destroyed. Only then is the file
// opened for the transfer, so its size and time are those of the committed state.
//
// POSIX drops all of a process's locks on a file when the process closes any descriptor of
// it. The Snimka's own descriptor is therefore closed after the connection, and nothing else
// in this process may open and close the file while a Snimka of it lives: the caller holds
// the file's mutex (Sluzba::zamok), which every operation on the file takes.
//
// Move-only; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "internal/sqlite/databaza.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {

class Snimka {
 public:
  // The file at path held at its last commit. The connection waits up to 5000 ms for a
  // writer's lock, as the writes do; a file that is missing, locked beyond the wait, or whose
  // hot journal cannot be rolled back (a read-only file or folder) is an error. A file that
  // SQLite does not take for a database is opened as it is, without a lock.
  static zaklad::Vysledok<Snimka> Otvor(const std::string& path);

  // The file opened for reading after the lock was taken: descriptor, size, time.
  const zaklad::Subor& Subor() const { return subor_; }
  // The file change counter of the SQLite header (bytes 24 to 27), read through SQLite's own
  // descriptor under the lock; 0 for a file too short to have one or that is no database.
  uint32_t PocitadloZmien() const;

 private:
  Snimka(zaklad::Subor subor, sqlite::Databaza db) : subor_(std::move(subor)), db_(std::move(db)) {}

  // Declared in this order so that the connection, and with it the lock, goes first.
  zaklad::Subor subor_;
  sqlite::Databaza db_;
};

}  // namespace gvpsrv
