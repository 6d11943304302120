// Files and folders through the system (a part of platforma.hpp; include that one).
//
// Every call here that hands a path to the system (open, stat, mkdir, rename) first
// refuses a path the system cannot take as a name, so no caller can be cut short: the
// system ends a name at a NUL byte, and "secret.txt\0.gvc" would open secret.txt.
//
// Error texts follow Go's os package: "open PATH: no such file or directory".
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// The cause of every refusal of such a path; compare with Is(). "cesta obsahuje znak NUL".
extern const Error ErrNeplatnaCesta;

// Can the system take the text as a path at all (on Linux: it holds no NUL byte)? Routes
// that make file names from request text use it to refuse such names before anything
// else; it says nothing about whether the file exists or may be reached.
bool JePlatnaCesta(std::string_view cesta);

// Empty for a path the system can take; else "<op> <path quoted>: " wrapping
// ErrNeplatnaCesta.
Error OverCestu(std::string_view op, std::string_view cesta);

// What an open for reading takes. A pipe or a device is never taken: its open or its reads
// could block for good, which nothing could interrupt ("open P: nie je to súbor").
enum class DruhSuboru {
  Subor,                // a regular file only
  SuborAleboPriecinok,  // a folder opens too; its first read fails at once
};

// An open file read at an offset, the one owner of a file the system holds open for us.
// The size and modification time are those at the open. Move-only; closes the file when
// destroyed. CitajNa and the accessors may be called from any number of threads at once
// (a positional read keeps no file position); Citaj reads on from the position and is
// for one thread.
class Subor {
 public:
  // Opens for reading. A file whose opening waits on someone else (a lease being broken)
  // is waited for; nothing else blocks.
  static Vysledok<Subor> Otvor(const std::string& cesta, DruhSuboru druh = DruhSuboru::Subor);
  // A file of this process only, in memory, holding the pieces one after another and
  // sealed against any change: replies can then be sent from it by the system without a
  // copy through the process. nazov names it in messages and in the system's listings.
  static Vysledok<Subor> VPamati(const std::string& nazov, std::span<const std::string_view> kusy);

  Subor(Subor&& o) noexcept;
  Subor& operator=(Subor&& o) noexcept;
  Subor(const Subor&) = delete;
  Subor& operator=(const Subor&) = delete;
  ~Subor();

  const std::string& Cesta() const { return cesta_; }
  int64_t Velkost() const { return velkost_; }
  std::chrono::system_clock::time_point CasZmeny() const { return zmena_; }
  // The size now ("stat PATH: ..." on failure); the file may have grown since the open.
  Vysledok<int64_t> AktualnaVelkost() const;

  // Reads into buf from offset off until buf is full or the file ends: the bytes read, fewer
  // than buf.size() only at the end. "read PATH: ..." on a system error.
  Vysledok<size_t> CitajNa(std::span<char> buf, int64_t off) const;
  // Reads what comes next from the position, at most buf.size() bytes; 0 at the end.
  Vysledok<size_t> Citaj(std::span<char> buf);

  // The system's handle, for the platform files only (the HTTP layer's sendfile).
  int Deskriptor() const { return fd_; }

 private:
  Subor(int fd, std::string cesta, int64_t velkost, std::chrono::system_clock::time_point zmena)
      : fd_(fd), cesta_(std::move(cesta)), velkost_(velkost), zmena_(zmena) {}
  int fd_ = -1;
  std::string cesta_;
  int64_t velkost_ = 0;
  std::chrono::system_clock::time_point zmena_;
};

// Which file a path names now: the device and inode, which stay the same while the file
// is written in place and change when another file is put under the name.
struct IdentitaSuboru {
  uint64_t zariadenie = 0;
  uint64_t inode = 0;
  bool operator==(const IdentitaSuboru&) const = default;
};
// "stat PATH: ..." on failure.
Vysledok<IdentitaSuboru> ZistiIdentitu(const std::string& cesta);
// Whether others may rename, replace or delete a file while a library holds it open with
// the system's plain open (SQLite does): on Linux always; on Windows only when every opener
// allowed it (FILE_SHARE_DELETE), which such libraries do not. A file kept open beyond one
// operation is kept only where this holds, so that the user's file manager is never refused.
bool OtvorenySuborSaDaPremenovat();

// A file that appears under its name only when complete: written under a temporary name
// beside the target and renamed onto it, replacing a file there in one step. Until
// Dokonci has succeeded, destroying it removes the temporary file (an interrupted write
// never leaves a half-written file under the target's name). Move-only; for one thread.
class NovySubor {
 public:
  // How the temporary name is chosen and the file made.
  struct Moznosti {
    // "<target><pripona>", taken over when it is left from an earlier attempt (a regular
    // file only: anything else at that name is refused and left alone).
    std::string pripona = ".tmp";
    // Instead a fresh name "<target>.<random number><pripona>", made exclusively, so that
    // concurrent writers of one target never share a temporary file.
    bool jedinecne = false;
    // Permissions of the new file, before the umask.
    unsigned prava = 0644;
  };

  // Creates the temporary file, open for writing.
  static Vysledok<NovySubor> Vytvor(std::string ciel, const Moznosti& m);
  // Only the name: a file left there from an earlier attempt is removed, and whoever
  // writes it (SQLite, the container writer) opens it by DocasnaCesta itself.
  static Vysledok<NovySubor> Rezervuj(std::string ciel, const Moznosti& m);

  NovySubor(NovySubor&& o) noexcept;
  NovySubor& operator=(NovySubor&&) = delete;
  NovySubor(const NovySubor&) = delete;
  ~NovySubor();

  const std::string& DocasnaCesta() const { return docasna_; }
  const std::string& Ciel() const { return ciel_; }

  // Appends all of data ("write TMP: ..." on failure).
  Error Zapis(std::string_view data);
  // Closes the file, reporting what the close reports; the file stays under its temporary
  // name, to be read there before Dokonci. Idempotent.
  Error Zavri();
  // Closes it and renames it onto the target; afterwards the temporary name is gone.
  Error Dokonci();

 private:
  NovySubor(int fd, std::string ciel, std::string docasna)
      : fd_(fd), ciel_(std::move(ciel)), docasna_(std::move(docasna)) {}
  int fd_ = -1;
  std::string ciel_;
  std::string docasna_;  // empty once renamed
};

// os.WriteFile: creates or truncates the file with the given permissions (before the
// umask) and writes all of data.
Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava = 0644);

// ZapisSubor through NovySubor: readers see the old content or the new, never a part.
Error NahradSubor(const std::string& cesta, std::string_view data, unsigned prava = 0644);

// os.ReadFile.
Vysledok<std::string> CitajSubor(const std::string& cesta);

// os.MkdirAll: the folder and every missing parent, each made with the permissions given
// (before the umask). An existing folder is no error, a file in its place is
// ("mkdir P: not a directory"); a folder made meanwhile by someone else counts as made.
Error VytvorAdresare(const std::string& cesta, unsigned prava = 0755);

// os.MkdirTemp: a new, empty folder "<predpona>-<random>" (rwx------) in v, or in
// DocasnyAdresar() when v is empty.
Vysledok<std::string> VytvorDocasnyAdresar(std::string_view predpona, const std::string& v = {});

// fopen for a UTF-8 path, for writers that stream through stdio. Null with errno set on
// failure (EINVAL for a path the system cannot take).
std::FILE* OtvorStdio(const std::string& cesta, const char* rezim);

// os.Rename: moves z onto na, replacing a file there in one step.
Error Premenuj(const std::string& z, const std::string& na);

// The system's text for its error number: Go's syscall texts ("no such file or
// directory"), starting lower case. The one translation of an error number in the program.
std::string TextChyby(int cislo);

}  // namespace zaklad
