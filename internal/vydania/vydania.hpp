// Releases of the viewer application: the signed release list fetched from one of
// several sources (https base URLs or folders), and the verified download of one release.
//
//   auto n = vydania::NacitajZoZdrojov(ctx, zdroje, kluc);      // list + the source that answered
//   auto cesta = vydania::Stiahni(ctx, n->zdroj, adresar, priebeh, vydanie);
//   if (!cesta && zaklad::Is(cesta.error(), vydania::ChybaZapisuCiela)) ... try another folder
//
// Every call runs on the caller's thread and may be made from any number of threads at
// once; each wait ends when ctx is cancelled or its deadline passes. A cancellation is
// reported as (or wrapping) zaklad::ErrZruseny, a passed deadline as ErrVyprsanyTermin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/vydania/zoznam.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/kontext.hpp"

namespace vydania {

// "do priečinka sa nedá zapisovať": the target folder cannot be written (created, or a
// file in it created, written, closed or renamed). Another folder may work.
extern const zaklad::Error ChybaZapisuCiela;
// "súbor je väčší, než hovorí zoznam"
extern const zaklad::Error ChybaVelkosti;
// "súbor nesedí s podpísaným zoznamom"
extern const zaklad::Error ChybaOdtlacku;

// The error of a folder that cannot be written: its text is ChybaZapisuCiela's, ": " and
// the system's; its cause is ChybaZapisuCiela (so Is finds it through any wrapping). The
// system's error is kept here, as povod().
class ChybaCiela final : public zaklad::Error::Uzol {
 public:
  explicit ChybaCiela(zaklad::Error povod) : povod_(std::move(povod)) {}
  std::string Text() const override;
  zaklad::Error Pricina() const override { return ChybaZapisuCiela; }
  const zaklad::Error& povod() const { return povod_; }

 private:
  zaklad::Error povod_;
};

// "modul na sťahovanie a overenie vydaní sa nedá načítať": the release module (the HTTPS
// client and the signature and digest checks, a library beside the executable) is missing
// or unusable. Every load, check and download fails with an error wrapping it; the text
// adds the loader's reason.
extern const zaklad::Error ChybaModulu;

// Where the release module is looked for (empty: beside the executable, the default). A
// module already loaded stays loaded; the next call that needs one loads it from here.
void NastavModul(std::filesystem::path cesta);

// The remembered time of the newest list accepted so far (the settings file implements
// it). Posledny and Zapamataj are called from the threads that load lists, one at a time.
class Pamat {
 public:
  virtual ~Pamat() = default;
  // The newest accepted list time as RFC 3339 text, or empty.
  virtual std::string Posledny() = 0;
  // Stores a newer time.
  virtual zaklad::Error Zapamataj(const std::string& cas) = 0;
};

// Installs the process-wide memory (nullptr removes it); without one, no time check is
// made. Meant to be called once, before lists are loaded.
void NastavPamat(std::shared_ptr<Pamat> pamat);

// The sources of a text: split at ";", white space trimmed, empty items dropped.
std::vector<std::string> Zdroje(std::string_view text);

struct NacitanyZoznam {
  Zoznam zoznam;
  std::string zdroj;  // the source that answered
};

// Tries the sources in order and returns the first list that passes every check. When
// all fail, the error's text is their messages joined by "; ". Stops early when ctx ends.
zaklad::Vysledok<NacitanyZoznam> NacitajZoZdrojov(const zaklad::Kontext& ctx, std::string_view zdroje,
                                                 std::string_view kluc);

// Reads vydania.json and vydania.json.sig of one source within 20 seconds, verifies
// them with the key (base64 of a 32-byte Ed25519 public key) and checks the list's time
// against the installed memory, remembering a newer one.
zaklad::Vysledok<Zoznam> Nacitaj(const zaklad::Kontext& ctx, std::string_view zdroj, std::string_view kluc);

// Called after every chunk with the bytes received so far and the bytes expected.
using Priebeh = std::function<void(int64_t stiahnute, int64_t celkom)>;

// Downloads a release of the list that came from zdroj into the folder (created when
// missing): through "<Meno>.part", bounded by Velkost, checked against SHA256, and only
// then renamed to Meno, replacing an older file. Returns the path of the installed file.
// On every failure the ".part" file is gone. priebeh may be empty.
zaklad::Vysledok<std::string> Stiahni(const zaklad::Kontext& ctx, std::string_view zdroj, const std::string& adresar,
                                      const Priebeh& priebeh, const Vydanie& vydanie);

}  // namespace vydania
