// The package's own steps, shared by its files and reached by its tests; not for other
// packages. Plain functions; any thread unless a function says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/vydania/zoznam.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/kontext.hpp"

struct gv_vydania;

namespace vydania {

// --- the release module ---

// The table of the release module (modul.hpp), loaded on the first call; an error
// wrapping ChybaModulu when the module is missing, broken or of another version. Any thread.
zaklad::Vysledok<const gv_vydania*> modulVydani();

// --- texts ---

// Grevanor3D_<ASCII letters>_<d>.<d>.<d>.gvc, the extension in lower case.
bool jePlatneMeno(std::string_view meno);

// --- the list ---

// The signature step of Over: the key's and the signature's checks, with their errors.
zaklad::Error overPodpis(std::string_view zoznam, std::string_view podpis, std::string_view kluc);
// The steps of Over after the signature: JSON, format, time, entries.
zaklad::Vysledok<Zoznam> citajZoznam(std::string_view zoznam);
// The list's time against the installed memory; a newer time is remembered.
zaklad::Error overCas(const Zoznam& zoznam);

// SHA-256 through the release module, fed in pieces. Without the module Hex is empty.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Pridaj(std::string_view data);
  // 64 lower-case hexadecimal characters; call once, at the end.
  std::string Hex();

 private:
  struct Stav;
  std::unique_ptr<Stav> s_;
};

// --- sources and addresses ---

// Whether the text begins with "http://" or "https://" (an address, not a folder).
bool jeAdresa(std::string_view text);
// The address of a file of the source: an absolute name unchanged; for an address the
// name resolved against "<source>/"; for a folder the name joined to it.
std::string ciel(std::string_view zdroj, std::string_view meno);
// Plain http is allowed only to this machine (::1, 127.0.0.1, localhost).
zaklad::Error overAdresu(std::string_view adresa);

// A readable stream. Owned by one thread at a time; closed when destroyed.
class Prud {
 public:
  virtual ~Prud() = default;
  // Up to buf.size() bytes; 0 at the end of the stream.
  virtual zaklad::Vysledok<size_t> Citaj(std::span<char> buf) = 0;
};

struct Otvoreny {
  std::unique_ptr<Prud> prud;
  int64_t velkost = -1;  // the announced length, -1 when unknown
};

// An address through GET (status 200 only; plain http to another machine is refused by
// overAdresu before any request, also where a redirect leads), anything else as a file.
zaklad::Vysledok<Otvoreny> otvor(const zaklad::Kontext& ctx, const std::string& adresa);
// A file opened on a background thread within 15 seconds: a folder may be a network share
// whose open hangs. A file that opens only after the wait has ended is closed. Named
// pipes, devices and sockets are refused at once ("open <path>: nie je to súbor");
// folders open and fail on reading.
zaklad::Vysledok<Otvoreny> otvorSubor(const zaklad::Kontext& ctx, const std::string& cesta);
// GET of an http(s) address through the release module: redirects followed (at most 10, http and https
// only, each new address held to overAdresu before it is connected to); ctx bounds the
// whole exchange, the body's reads included.
zaklad::Vysledok<Otvoreny> otvorHttp(const zaklad::Kontext& ctx, const std::string& adresa);
// At most limit bytes of what otvor gives.
zaklad::Vysledok<std::string> precitaj(const zaklad::Kontext& ctx, const std::string& adresa, size_t limit);

// Tests only: the certificates https servers are checked against (a PEM file) instead of
// the system's; empty restores the system's. Taken when a request starts.
void nastavCaSubor(std::string cesta);

// --- the target folder ---

// An error wrapping ChybaZapisuCiela with the system's cause (see ChybaCiela).
zaklad::Error chybaCiela(zaklad::Error pricina);

}  // namespace vydania
