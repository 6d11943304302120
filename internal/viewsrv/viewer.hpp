// The loaded viewer application and its files as the server hands them out.
//
// The files, version, product name and file name are guarded by mu_ and replaced as a
// whole; a request keeps the files it started with. Every method may be called from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcread {
class ReaderAt;
class CitacSuboru;
}

namespace viewsrv {

class Zakazky;

// The files of a loaded viewer application: payload path -> bytes. Never changed once
// installed; a new application replaces the whole map.
using ViewerSubory = std::map<std::string, std::string, std::less<>>;

// Files at least this large are served from one sealed memory file by the system
// (sendfile), without a copy through the process; smaller ones stay in memory, where a
// single send of the bytes is cheaper than setting up a file range.
inline constexpr size_t kVelkySuborViewera = 64 << 10;

class Viewer {
 public:
  Viewer() = default;
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // From a container read through reader (named name in messages).
  zaklad::Error Nacitaj(const gvcread::ReaderAt& reader, int64_t size, const std::string& name);
  // From the viewer baked into the first job; false when there is none.
  zaklad::Vysledok<bool> NacitajZoZakazky(const Zakazky& zakazky);
  // From an application file found at start (a file that does not open says so).
  zaklad::Error NacitajZoSuboru(const std::string& path);
  // From an application file just stored while serving.
  zaklad::Error NacitajNovy(const std::string& path);

  bool MaAplikaciu() const;
  // File name of the loaded application container; empty for none or a baked-in viewer.
  std::string Aplikacia() const;
  // The window title: the product name and version, then " — " and the first job's
  // first file name, if there is one.
  std::string Titulok(const Zakazky& zakazky) const;

  // Answers a request for one of the loaded files (404 for a missing one); false, with
  // nothing written, when no application is loaded.
  bool Servuj(http::ResponseWriter& w, const http::Request& r, const std::string& path) const;

 private:
  zaklad::Error prijmi(ViewerSubory subory, const std::string& name);
  zaklad::Error nacitajSubor(const gvcread::CitacSuboru& subor, const std::string& meno);

  // The installed files: the small ones as bytes, the large ones as slices of pamat.
  struct Subory {
    struct Usek {
      int64_t od = 0, n = 0;
    };
    ViewerSubory male;
    std::map<std::string, Usek, std::less<>> velke;
    std::optional<zaklad::Subor> pamat;
  };

  mutable std::shared_mutex mu_;
  std::shared_ptr<const Subory> subory_;  // under mu_
  std::string verzia_;                          // under mu_
  std::string produkt_;                         // under mu_
  std::string aplikacia_;                       // under mu_
};

// A content-hashed asset name ("-" and eight URL-safe characters before .js/.css/.wasm):
// cached for a year.
bool jeHashovanyAsset(std::string_view path);

}  // namespace viewsrv
