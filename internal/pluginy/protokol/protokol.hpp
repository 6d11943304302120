// What crosses the boundary between the host and a plugin process: the records and their
// JSON keys, the protocol number of each plugin kind, the fixed lists of operations and
// paths, and the error with a code that every plugin-related reply carries.
//
// Records are plain values. Raw JSON members ("args", "vysledok", "data", a field's
// "default") are kept as compact JSON text, empty when absent, and copied on byte for
// byte: the host never re-encodes what a plugin or a caller wrote. Everything here may be
// used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace protokol {

// The protocol number the host speaks, per kind; a kind is known exactly when it is here.
const std::map<std::string, int64_t>& Protokoly();
// The operations every CAD adapter declares, in this order.
const std::vector<std::string>& PovinneJadro();
// The host's own operations, which any plugin may be sent.
bool JePotrubnaOp(std::string_view op);
// The viewer's own paths, which no service may claim, in this order.
const std::vector<std::string>& VyhradeneCesty();

// The error codes the host makes.
inline constexpr std::string_view kZleArgumenty = "ZLE_ARGUMENTY";
inline constexpr std::string_view kNepodporovanaOp = "NEPODPOROVANA_OP";
inline constexpr std::string_view kChybaCad = "CHYBA_CAD";
inline constexpr std::string_view kCadNedostupny = "CAD_NEDOSTUPNY";
inline constexpr std::string_view kSluzbaNedostupna = "SLUZBA_NEDOSTUPNA";
inline constexpr std::string_view kTimeout = "TIMEOUT";

// An error with a code: made by the host, or passed on unchanged from a plugin's reply.
// As an error node its text is kod + ": " + sprava; find it in a chain with As<Chyba>.
struct Chyba final : zaklad::Error::Uzol {
  std::string kod;
  std::string sprava;
  std::string hresult;  // a plugin's own; the host never fills it

  Chyba() = default;
  Chyba(std::string k, std::string s, std::string h = {})
      : kod(std::move(k)), sprava(std::move(s)), hresult(std::move(h)) {}
  std::string Text() const override { return kod + ": " + sprava; }
};
zaklad::Error NovaChyba(std::string_view kod, std::string sprava);

struct Pole {
  std::string kluc;
  std::string typ;  // bool | cislo | text | vyber
  std::string nazov;
  std::string default_;  // raw JSON; empty when absent (null counts as absent)
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::string> moznosti;
};

struct Vrstva {
  std::string id;
  std::string nazov;
  bool zivy = false;
  double min_m_px = 0;
  double max_m_px = 0;
};

struct Manifest {
  int64_t protokol = 0;
  std::string druh;
  std::string id;
  std::string nazov;
  std::vector<Pole> konfiguracia;
  std::string cad;
  std::vector<std::string> verzie;
  std::vector<std::string> jadro;
  std::vector<std::string> schopnosti;
  std::vector<std::string> cesty;
  std::vector<Vrstva> vrstvy;

  // Whether the plugin declares op under "jadro" or "schopnosti" (exact bytes).
  bool Vie(std::string_view op) const;
};

// A request: number, operation and raw arguments (no "args" key when empty).
struct Ziadost {
  int64_t id = 0;
  std::string op;
  std::string args;
};

// A line from a plugin: a reply (id present) or an event (no id, a non-empty udalost).
struct Sprava {
  std::optional<int64_t> id;
  bool ok = false;
  std::string vysledok;  // raw
  std::optional<Chyba> chyba;
  std::string udalost;
  std::string data;  // raw

  bool JeOdpoved() const { return id.has_value(); }
  bool JeUdalost() const { return !id && !udalost.empty(); }
};

struct Identify {
  std::string cad;
  std::string sluzba;
  std::string verzia;
  int64_t protokol = 0;
  int64_t port = 0;
};

struct Ping {
  bool cad = false;
  std::string subor;
  bool ok = false;
};

// Decoding with the rules of Go's decoder: keys matched exactly, else case-insensitively;
// unknown keys ignored; null leaves a field at its zero; a member of the wrong type is an
// error naming the record and the field.
zaklad::Vysledok<Manifest> DekodujManifest(const zaklad::json::Value& v);
zaklad::Vysledok<Sprava> DekodujSpravu(const zaklad::json::Value& v);
zaklad::Vysledok<Identify> DekodujIdentify(const zaklad::json::Value& v);
zaklad::Vysledok<Ping> DekodujPing(const zaklad::json::Value& v);
zaklad::Vysledok<Chyba> DekodujChybu(const zaklad::json::Value& v);

// Parses text as one JSON value and decodes it.
zaklad::Vysledok<Manifest> CitajManifest(std::string_view text);
zaklad::Vysledok<Sprava> CitajSpravu(std::string_view riadok);

// Encoding: records in the order of their members above, omitted members left out.
void Zapis(zaklad::json::Writer& w, const Manifest& m);
void Zapis(zaklad::json::Writer& w, const Vrstva& v);
void Zapis(zaklad::json::Writer& w, const Chyba& c);
// The request line, compact, with its final line feed.
zaklad::Vysledok<std::string> RiadokZiadosti(const Ziadost& z);

}  // namespace protokol
