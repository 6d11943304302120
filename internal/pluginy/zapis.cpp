// The JSON forms of the host's records: members in declaration order, omitted ones left out.
#include <chrono>

#include "internal/pluginy/host.hpp"
#include "internal/zaklad/format.hpp"

namespace pluginy {

namespace json = zaklad::json;

namespace {

// Leaves out an empty value unless vzdy is set, which keeps the key present with an empty string.
void text(json::Writer& w, std::string_view k, const std::string& v, bool vzdy = false) {
  if (v.empty() && !vzdy) return;
  w.Key(k);
  w.String(v);
}

}  // namespace

// Rounds down to whole seconds and then to whole days, so the time of day stays non-negative even
// before 1970: half a second before the epoch gives 1969-12-31T23:59:59Z.
std::string CasUTC(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto s = floor<seconds>(t);
  const auto d = floor<days>(s);
  const year_month_day ymd(d);
  const hh_mm_ss hms(s - d);
  return zaklad::Sprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                         static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                         hms.minutes().count(), static_cast<long long>(hms.seconds().count()));
}

void Zapis(json::Writer& w, const Stav& s) {
  w.BeginObject();
  text(w, "id", s.id, true);
  text(w, "druh", s.druh, true);
  text(w, "nazov", s.nazov, true);
  w.Key("zapnuty");
  w.Bool(s.zapnuty);
  text(w, "stav", s.stav, true);
  text(w, "subor", s.subor);
  // Zero stands for no port here and for no restarts below, so neither key is written then;
  // zapnuty is written even when false.
  if (s.port != 0) {
    w.Key("port");
    w.Int(s.port);
  }
  if (s.od) text(w, "od", CasUTC(*s.od));
  if (s.restarty != 0) {
    w.Key("restarty");
    w.Int(s.restarty);
  }
  text(w, "chyba", s.chyba);
  w.Key("manifest");
  protokol::Zapis(w, s.manifest);
  w.Key("konfiguracia");
  // konfiguracia goes through the writer as a value, unlike the event data below, which is already
  // JSON text.
  w.Write(s.konfiguracia);
  w.EndObject();
}

void Zapis(json::Writer& w, const Udalost& u) {
  w.BeginObject();
  text(w, "typ", u.Typ, true);
  text(w, "plugin", u.Plugin, true);
  text(w, "druh", u.Druh, true);
  text(w, "stav", u.Stav);
  text(w, "subor", u.Subor);
  text(w, "udalost", u.Meno);
  // Data must be complete JSON: Raw inserts it without quoting, and an empty string would leave
  // the key without a value.
  if (!u.Data.empty()) {
    w.Key("data");
    w.Raw(u.Data);
  }
  w.EndObject();
}

void Zapis(json::Writer& w, const InfoPlugin& i) {
  w.BeginObject();
  text(w, "id", i.id, true);
  text(w, "druh", i.druh, true);
  text(w, "nazov", i.nazov, true);
  text(w, "stav", i.stav, true);
  w.Key("zapnuty");
  w.Bool(i.zapnuty);
  w.EndObject();
}

}  // namespace pluginy
