// The signed release list (vydania.json) and its checks.
//
// A list is trusted only when its detached Ed25519 signature verifies with the public key
// compiled into the program; nothing of it is parsed before that. Everything here is a
// plain function of its arguments and may be called from any thread; a Zoznam is a value.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace zaklad::json {
class Writer;
}

namespace vydania {

// One release: a viewer application the user may download.
struct Vydanie {
  std::string Edicia;  // the edition key the user chooses
  std::string Nazov;   // the edition name shown
  std::string Subor;   // carried along, not used here
  std::string Popis;   // the description shown
  std::string Cislo;   // the version text shown
  std::string Meno;    // the application file name, Grevanor3D_<Edícia>_<a.b.c>.gvc
  std::string URL;     // absolute http(s) address, or relative to the source
  int64_t Velkost = 0; // exact size in bytes
  std::string SHA256;  // 64 hexadecimal characters, either case
};

struct Zoznam {
  int64_t Format = 0;     // only 1 is known
  std::string Cas;        // issue time as RFC 3339 text; may be empty
  std::vector<Vydanie> Vydania;
  std::string Prirucka;   // link to the manual; may be empty
};

// The signature over the exact bytes of the list (base64 of 64 bytes), then the JSON, the
// format, the time and every entry. key is the base64 text of the 32-byte public key.
// The texts of the errors are shown to the user as they are.
zaklad::Vysledok<Zoznam> Over(std::string_view zoznam, std::string_view podpis, std::string_view kluc);

// A moment in UTC to the nanosecond. The default value is the zero time, which stands for
// "no time" (an empty "cas").
struct Cas {
  int64_t sekundy = 0;       // since 0001-01-01T00:00:00Z
  int32_t nanosekundy = 0;   // 0 through 999999999

  bool Nulovy() const { return sekundy == 0 && nanosekundy == 0; }
  friend auto operator<=>(const Cas&, const Cas&) = default;

  // 2026-11-02T10:00:00Z; a fraction of a second is written only when there is one
  // (10:00:00.25Z), so the text reads back as the same time.
  std::string RFC3339() const;
  // 2026-11-02 10:00 UTC
  std::string Kratko() const;
};

// The list's time: white space trimmed; empty gives the zero time. Otherwise RFC 3339
// (Z or a numeric offset, a fraction allowed) converted to UTC; the UTC year must stay
// within 0 through 9999 so that the time can be remembered and read back.
zaklad::Vysledok<Cas> CasZoznamu(std::string_view text);

// A release as a JSON object with the list's keys, in the list's order ("edicia" ...
// "sha256"), the form the welcome page receives.
void Zapis(zaklad::json::Writer& w, const Vydanie& v);

}  // namespace vydania
