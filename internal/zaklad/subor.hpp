// An open, read-only file: the descriptor the HTTP layer streams from, its size and its
// modification time. Move-only; closes the file when destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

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

}  // namespace zaklad
