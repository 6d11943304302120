// The files a download writes: the target folder and the ".part" file that becomes the
// application. One thread uses a CastSuboru; it is move-only.
#pragma once

#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace vydania {

// Creates the folder and its parents (0755 before the umask); an existing folder is fine.
zaklad::Error vytvorAdresare(const std::string& cesta);

// A file being downloaded: created or truncated for reading and writing (0666 before the
// umask); anything but a regular file already at that name is refused and left alone.
// Unless Premenuj succeeded, destroying it closes and deletes the file.
class CastSuboru {
 public:
  static zaklad::Vysledok<CastSuboru> Vytvor(std::string cesta);

  CastSuboru(CastSuboru&& o) noexcept;
  CastSuboru& operator=(CastSuboru&&) = delete;
  CastSuboru(const CastSuboru&) = delete;
  ~CastSuboru();

  zaklad::Error Zapis(std::string_view data);
  zaklad::Error Zavri();
  // Moves the closed file onto ciel, replacing a file of that name.
  zaklad::Error Premenuj(const std::string& ciel);

 private:
  CastSuboru(int fd, std::string cesta) : fd_(fd), cesta_(std::move(cesta)) {}
  int fd_ = -1;
  std::string cesta_;  // empty once renamed
};

}  // namespace vydania
