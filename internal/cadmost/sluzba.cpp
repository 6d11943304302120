// The bridge's state: creation with the subscription, activation, the adapter list, the
// counters and the forwarding of calls.
#include "internal/cadmost/sluzba.hpp"

#include "internal/cadmost/rozvod.hpp"
#include "internal/pluginy/plugin.hpp"
#include "internal/zaklad/format.hpp"

namespace cadmost {

namespace json = zaklad::json;

namespace {

constexpr std::string_view kDruh = "cad";

// Writes nothing for an empty value unless vzdy is set, which keeps the key, as in "cad":"" for an
// adapter whose manifest names none.
void text(json::Writer& w, std::string_view k, const std::string& v, bool vzdy = false) {
  if (v.empty() && !vzdy) return;
  w.Key(k);
  w.String(v);
}

// A list that a manifest does not have is null, as the viewer has always seen it.
void zoznam(json::Writer& w, std::string_view k, const std::vector<std::string>& v) {
  w.Key(k);
  if (v.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}

// The subscription: only the adapters' events go on, the kind itself is dropped.
void prepusti(const std::weak_ptr<Sluzba::Rozvod>& slaby, const pluginy::Udalost& u) {
  if (u.Druh != kDruh) return;
  // The strong reference lasts until the frame is queued, so the bridge may be destroyed meanwhile
  // without freeing the fan-out under this thread.
  auto rozvod = slaby.lock();
  if (!rozvod) return;
  std::string telo;
  json::Writer jw(telo);
  // The fields go by position: Plugin becomes adapter and Meno becomes udalost. Empty ones are
  // left out of the JSON, except typ and adapter.
  Zapis(jw, Udalost{u.Typ, u.Plugin, u.Stav, u.Subor, u.Meno, u.Data});
  // A payload that is not JSON cannot be framed; the plugin's line was already checked,
  // so this does not happen in practice.
  if (jw.Finish()) return;
  rozvod->Posli(Ramcuj(u.Typ, telo));
}

}  // namespace

// Both arguments must be free of line breaks: in an event stream a line break ends the field and
// an empty line ends the event.
Ramec Ramcuj(std::string_view typ, std::string_view json) {
  std::string r;
  // The 16 covers the fixed text: 7 for "event: ", 7 for the line break with "data: ", and 2 for
  // the line breaks at the end.
  r.reserve(typ.size() + json.size() + 16);
  r += "event: ";
  r += typ;
  r += "\ndata: ";
  r += json;
  r += "\n\n";
  return std::make_shared<const std::string>(std::move(r));
}

void Zapis(json::Writer& w, const StavAdaptera& s) {
  w.BeginObject();
  text(w, "id", s.id, true);
  text(w, "nazov", s.nazov);
  text(w, "cad", s.cad, true);
  zoznam(w, "verzie", s.verzie);
  zoznam(w, "jadro", s.jadro);
  zoznam(w, "schopnosti", s.schopnosti);
  w.Key("zapnuty");
  w.Bool(s.zapnuty);
  text(w, "stav", s.stav, true);
  text(w, "subor", s.subor);
  text(w, "od", s.od);
  w.EndObject();
}

void Zapis(json::Writer& w, const Info& i) {
  w.BeginObject();
  w.Key("protokol");
  w.Int(kProtokol);
  w.Key("adaptery");
  w.BeginArray();
  for (const StavAdaptera& s : i.adaptery) Zapis(w, s);
  w.EndArray();
  w.EndObject();
}

void Zapis(json::Writer& w, const Telemetria& t) {
  w.BeginObject();
  w.Key("protokol");
  w.Int(kProtokol);
  w.Key("zapnute");
  w.Bool(t.zapnute);
  w.Key("adaptery");
  w.Int(t.adaptery);
  w.Key("klienti");
  w.Int(t.klienti);
  w.Key("operacie");
  w.Int(t.operacie);
  w.Key("timeouty");
  w.Int(t.timeouty);
  w.Key("restarty");
  w.Int(t.restarty);
  w.EndObject();
}

void Zapis(json::Writer& w, const Udalost& u) {
  w.BeginObject();
  text(w, "typ", u.typ, true);
  text(w, "adapter", u.adapter, true);
  text(w, "stav", u.stav);
  text(w, "subor", u.subor);
  text(w, "udalost", u.udalost);
  if (!u.data.empty()) {
    w.Key("data");
    w.Raw(u.data);
  }
  w.EndObject();
}

std::unique_ptr<Sluzba> Sluzba::Nova(pluginy::Host* host) {
  if (host == nullptr) return nullptr;
  auto rozvod = std::make_shared<Rozvod>();
  // The callback needs only the fan-out, so it can be registered before the bridge exists. A
  // strong reference here would keep the fan-out alive for as long as the host holds the callback.
  host->Odoberaj([slaby = std::weak_ptr<Rozvod>(rozvod)](const pluginy::Udalost& u) { prepusti(slaby, u); });
  return std::unique_ptr<Sluzba>(new Sluzba(*host, std::move(rozvod)));
}

Sluzba::Sluzba(pluginy::Host& h, std::shared_ptr<Rozvod> rozvod)
    : h_(h), log_(h.Log()), rozvod_(std::move(rozvod)) {}

Sluzba::~Sluzba() { Zavri(); }

// The exchange under mu lets exactly one caller see false and write the log line, even when
// several streams open at once. The lock ends before the host is called.
void Sluzba::Zapni() {
  bool bolo = false;
  {
    std::lock_guard l(rozvod_->mu);
    bolo = std::exchange(rozvod_->zapnute, true);
  }
  if (!bolo) log_->Printf("CAD most: aktivujem adaptéry (%d nájdených)", h_.Druhu(kDruh).size());
  // Every new viewer retries the enabled adapters that do not run.
  h_.SpustiZapnute(kDruh);
}

bool Sluzba::Zapnuty() const {
  for (const pluginy::Plugin* p : h_.Druhu(kDruh)) {
    if (p->Zapnuty()) return true;
  }
  return false;
}

// The flag is never cleared. A waiting stream wakes and returns; one opened later meets it at its
// first wait, after its snapshot. The destructor comes here too, so a second call is normal.
void Sluzba::Zavri() {
  std::lock_guard l(rozvod_->mu);
  rozvod_->stop = true;
  for (Klient* k : rozvod_->klienti) k->cv.notify_one();
}

std::vector<StavAdaptera> Sluzba::Adaptery() const {
  std::vector<StavAdaptera> out;
  for (const pluginy::Plugin* p : h_.Druhu(kDruh)) {
    pluginy::Stav s = p->Snimka();
    const protokol::Manifest& m = p->Manifest();
    out.push_back(StavAdaptera{
        .id = s.id,
        .nazov = s.nazov.empty() ? s.id : s.nazov,
        .cad = m.cad,
        .verzie = m.verzie,
        .jadro = m.jadro,
        .schopnosti = m.schopnosti,
        .zapnuty = s.zapnuty,
        .stav = s.stav,
        .subor = s.subor,
        .od = s.od ? pluginy::CasUTC(*s.od) : std::string(),
    });
  }
  return out;
}

Info Sluzba::Info() const { return cadmost::Info{Adaptery()}; }

// The host is asked for the adapters before mu is taken, and the restarts are added after it is
// released, so mu is not held over a host or plugin call.
Telemetria Sluzba::Stav() const {
  const std::vector<pluginy::Plugin*> adaptery = h_.Druhu(kDruh);
  Telemetria t;
  {
    std::lock_guard l(rozvod_->mu);
    t.zapnute = rozvod_->zapnute;
    t.klienti = static_cast<int64_t>(rozvod_->klienti.size());
    t.operacie = rozvod_->operacie;
    t.timeouty = rozvod_->timeouty;
  }
  t.adaptery = static_cast<int64_t>(adaptery.size());
  for (const pluginy::Plugin* p : adaptery) t.restarty += p->Restarty();
  return t;
}

std::pair<std::string, std::optional<protokol::Chyba>> Sluzba::Zavolaj(std::string_view adapter,
                                                                       std::string_view op,
                                                                       std::string_view args) {
  pluginy::Plugin* p = h_.Najdi(adapter);
  // The null test must come first, as the others use p. A plugin of another kind or with a
  // description error gets the same answer as an unknown id, and none of them is counted.
  if (p == nullptr || !p->Chyba().empty() || p->Manifest().druh != kDruh) {
    return {{}, protokol::Chyba(std::string(protokol::kZleArgumenty), zaklad::Sprintf("neznámy adaptér %q", adapter))};
  }
  {
    std::lock_guard l(rozvod_->mu);
    ++rozvod_->operacie;
  }
  // Runs without mu, since a call may last until its timeout and would otherwise hold up the
  // streams and the counters.
  auto vysledok = p->Zavolaj(op, args);
  // A timed-out call is in both counters: it raised operacie before the call and raises timeouty
  // here.
  if (vysledok.second && vysledok.second->kod == protokol::kTimeout) {
    std::lock_guard l(rozvod_->mu);
    ++rozvod_->timeouty;
  }
  return vysledok;
}

}  // namespace cadmost
