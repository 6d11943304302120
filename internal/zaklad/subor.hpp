// Files and folders through the system: an open, read-only file the HTTP layer streams
// from, whole-file reads and writes, folders with their parents and renames.
//
// Every call here that hands a path to the system (open, stat, mkdir, rename) first
// refuses a path the system cannot take as a name, so no caller can be cut short: the
// system ends a name at a NUL byte, and "secret.txt\0.gvc" would open secret.txt.
#pragma once

#include <chrono>
#include <cstdint>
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

// An open, read-only file: the descriptor the HTTP layer streams from, its size and its
// modification time. Move-only; closes the file when destroyed.

class Subor {
 public:
  // Opens a regular file for reading; directories and other kinds are refused.
  static Vysledok<Subor> Otvor(const std::string& cesta);

  Subor(Subor&& o) noexcept : fd_(o.fd_), velkost_(o.velkost_), zmena_(o.zmena_) { o.fd_ = -1; }
  Subor& operator=(Subor&& o) noexcept;
  Subor(const Subor&) = delete;
  Subor& operator=(const Subor&) = delete;
  ~Subor();

  int fd() const { return fd_; }
  int64_t Velkost() const { return velkost_; }
  std::chrono::system_clock::time_point CasZmeny() const { return zmena_; }

 private:
  Subor(int fd, int64_t velkost, std::chrono::system_clock::time_point zmena)
      : fd_(fd), velkost_(velkost), zmena_(zmena) {}
  int fd_ = -1;
  int64_t velkost_ = 0;
  std::chrono::system_clock::time_point zmena_;
};

// Go's syscall error texts ("no such file or directory") for an errno value.
std::string TextChyby(int errnum);

}  // namespace zaklad

namespace zaklad {

// os.WriteFile: creates or truncates the file with the given permissions (before the
// umask) and writes all of data.
Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava = 0644);

// os.ReadFile.
Vysledok<std::string> CitajSubor(const std::string& cesta);

// os.MkdirAll: the folder and every missing parent, each made with the permissions given
// (before the umask). An existing folder is no error, a file in its place is
// ("mkdir P: not a directory"); a folder made meanwhile by someone else counts as made.
Error VytvorAdresare(const std::string& cesta, unsigned prava = 0755);

// os.Rename: moves z onto na, replacing a file there in one step.
Error Premenuj(const std::string& z, const std::string& na);

}  // namespace zaklad
