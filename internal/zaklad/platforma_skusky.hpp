// What tests make of the system to show how the program behaves against it: kinds of files
// whose open or reads would block, a file held by someone else, a record of opens, the
// standard error and the umask. For tests only; a part of the platform layer so that no
// test needs a system header. Not for concurrent use unless said.
#pragma once

#include <chrono>
#include <string>

#include "internal/zaklad/chyba.hpp"

namespace zaklad::skusky {

// A named pipe (FIFO) at the path, rw-------.
Error VytvorRuru(const std::string& cesta);

// A listening local (Unix-domain) socket bound at the path; it goes with the object.
class SoketovySubor {
 public:
  static Vysledok<SoketovySubor> Vytvor(const std::string& cesta);
  SoketovySubor(SoketovySubor&& o) noexcept;
  SoketovySubor(const SoketovySubor&) = delete;
  SoketovySubor& operator=(const SoketovySubor&) = delete;
  ~SoketovySubor();

 private:
  explicit SoketovySubor(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A write lease on a file: every other open of it waits until Uvolni (or the destructor),
// like a network share that does not answer. The system's request to let go (SIGIO) is
// ignored from the first lease on.
class Prenajom {
 public:
  static Vysledok<Prenajom> Drz(const std::string& cesta);
  Prenajom(Prenajom&& o) noexcept;
  Prenajom(const Prenajom&) = delete;
  Prenajom& operator=(const Prenajom&) = delete;
  ~Prenajom();
  Error Uvolni();

 private:
  explicit Prenajom(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Records opens and closes of a file (that did not write) from its creation on.
class SledovacOtvorenia {
 public:
  static Vysledok<SledovacOtvorenia> Sleduj(const std::string& cesta);
  SledovacOtvorenia(SledovacOtvorenia&& o) noexcept;
  SledovacOtvorenia(const SledovacOtvorenia&) = delete;
  SledovacOtvorenia& operator=(const SledovacOtvorenia&) = delete;
  ~SledovacOtvorenia();

  struct Videne {
    bool otvoreny = false;
    bool zatvoreny = false;  // closed after an open was seen
  };
  // What was seen, waiting until the file was opened and closed again, at most limit.
  Videne Cakaj(std::chrono::milliseconds limit);

 private:
  explicit SledovacOtvorenia(int fd) : fd_(fd) {}
  int fd_ = -1;
  Videne videne_;
};

// Standard error goes to the file (created or truncated) until the object ends.
class PresmerovanyChybovyVystup {
 public:
  explicit PresmerovanyChybovyVystup(const std::string& cesta);
  PresmerovanyChybovyVystup(const PresmerovanyChybovyVystup&) = delete;
  PresmerovanyChybovyVystup& operator=(const PresmerovanyChybovyVystup&) = delete;
  ~PresmerovanyChybovyVystup();
  bool Plati() const { return povodny_ >= 0; }

 private:
  int povodny_ = -1;
};

// What a test can expect of the system: POSIX permission bits on files (Linux; Windows
// keeps only a read-only flag), and named pipes at file paths (Linux; Windows keeps its
// pipes in a namespace of their own, so VytvorRuru fails there).
bool MaPravaPosix();
bool MaRuryVSuboroch();

// Sets the process's umask; the previous one.
unsigned NastavMasku(unsigned maska);

// The permission bits of the path (stat, links followed), or an error.
Vysledok<unsigned> Prava(const std::string& cesta);

}  // namespace zaklad::skusky
