// The jobs of the data folder and their container files as the server hands them out.
//
// Scanned once when created; VyberZakazku reorders them during start, before serving;
// afterwards they are only read, from any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"

namespace viewsrv {

// One job: its project UUID and the file names of its containers in byte order.
struct Projekt {
  std::string UUID;
  std::vector<std::string> Casti;
};

class Zakazky {
 public:
  // The jobs of dataDir: its containers grouped by project UUID.
  explicit Zakazky(std::string dataDir);
  Zakazky(const Zakazky&) = delete;
  Zakazky& operator=(const Zakazky&) = delete;

  const std::string& Adresar() const { return dataDir_; }
  const std::vector<Projekt>& Projekty() const { return projekty_; }

  // Puts the job with a container of path's file name (any case) first; false when none has it.
  bool VyberZakazku(std::string_view path);
  // The viewer's start address for the first job.
  std::string StartURL() const;

  // A container file of the data folder by its bare name, with ranges and conditions.
  void ServujSubor(http::ResponseWriter& w, const http::Request& r, std::string_view path) const;

 private:
  void skenuj();

  std::string dataDir_;
  std::vector<Projekt> projekty_;
};

// Is the request path a bare file name that may be looked up in a folder: not empty, not
// "." or "..", without "/" and without a byte the system cannot take in a name.
bool holeMenoSuboru(std::string_view path);

}  // namespace viewsrv
