/*
 * Decides from the Host, Origin and Sec-Fetch-Site headers whether a request may change state, and
 * writes the CORS headers of replies. Host and origin checks both end in HostDovoleny, which
 * compares a normalised name with the loopback names, the permitted extras and the machine's own
 * addresses and name. The machine's own data comes from a cache in one process-wide state,
 * refreshed under its mutex during a lookup, so a lookup may have to wait for the system.
 */
#include "internal/gvpsrv/povod.hpp"

#include <mutex>
#include <set>

#include "internal/url/url.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace gvpsrv {
namespace {

constexpr auto kObnovaAdries = std::chrono::seconds(60);

// mu guards every other field. It is not recursive and is held while the functions of zdroj run,
// so those must not call back into the host checks.
struct StavPovodu {
  std::mutex mu;
  std::set<std::string> extra;
  std::set<std::string> adresy;
  bool naplnene = false;
  std::chrono::steady_clock::time_point naplnene_kedy;
  std::string meno_stroja;
  ZdrojAdries zdroj = SystemovyZdrojAdries();
};

StavPovodu& Stav() {
  static StavPovodu s;
  return s;
}

// Whether a Vary field of the reply already names Origin (the list may stand in one field
// or several, in any letter case).
bool VaryMaOrigin(const http::Header& h) {
  for (const std::string& pole : h.Values("Vary")) {
    std::string_view zvysok = pole;
    while (!zvysok.empty()) {
      size_t ciarka = zvysok.find(',');
      if (zaklad::MaleAscii(zaklad::OrezMedzery(zvysok.substr(0, ciarka))) == "origin") return true;
      zvysok = ciarka == std::string_view::npos ? std::string_view() : zvysok.substr(ciarka + 1);
    }
  }
  return false;
}

// Refreshes the cache when it is older than a minute; the caller holds the mutex.
void ObnovAdresy(StavPovodu& s) {
  auto teraz = s.zdroj.teraz();
  if (s.naplnene && teraz - s.naplnene_kedy <= kObnovaAdries) return;
  s.adresy.clear();
  for (const std::string& a : s.zdroj.adresy()) {
    // Addresses are kept in the spelling of IP::String, the one VlastnaAdresa looks up, so another
    // notation of the same address still matches; text that does not parse is kept as it came.
    auto ip = zaklad::ParseIP(a);
    s.adresy.insert(ip ? ip->String() : a);
  }
  s.naplnene = true;
  s.naplnene_kedy = teraz;
  // The name is asked for until it is once obtained, then kept across refreshes; a failed lookup
  // is tried again at the next one.
  if (s.meno_stroja.empty()) {
    if (auto meno = s.zdroj.meno_stroja(); meno) s.meno_stroja = zaklad::MaleAscii(*meno);
  }
}

bool VlastnaAdresa(const zaklad::IP& ip) {
  auto& s = Stav();
  std::lock_guard lock(s.mu);
  ObnovAdresy(s);
  return s.adresy.contains(ip.String());
}

bool VlastneMeno(const std::string& h) {
  auto& s = Stav();
  std::lock_guard lock(s.mu);
  ObnovAdresy(s);
  return !s.meno_stroja.empty() && s.meno_stroja == h;
}

}  // namespace

ZdrojAdries SystemovyZdrojAdries() {
  return ZdrojAdries{
      .adresy = [] { return zaklad::AdresyRozhrani(); },
      .meno_stroja = [] { return zaklad::MenoPocitaca(); },
      .teraz = [] { return std::chrono::steady_clock::now(); },
  };
}

void NastavZdrojAdries(ZdrojAdries zdroj) {
  auto& s = Stav();
  std::lock_guard lock(s.mu);
  s.zdroj = std::move(zdroj);
  s.adresy.clear();
  s.naplnene = false;
  s.meno_stroja.clear();
}

std::string hostnameZ(std::string_view text) {
  std::string_view h = zaklad::OrezMedzery(text);
  if (h.empty()) return {};
  std::string bezPortu;
  // The host is moved into bezPortu because h is only a view and needs an owner that lives to the
  // end. When no port can be split off, the text stays whole and the loops still strip its
  // brackets: "[::1]" gives "::1".
  if (auto hp = url::SplitHostPort(h)) {
    bezPortu = std::move(hp->host);
    h = bezPortu;
  }
  while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
  return zaklad::MaleAscii(h);
}

void PovolHosty(const std::vector<std::string>& hosty) {
  auto& s = Stav();
  std::lock_guard lock(s.mu);
  for (const auto& h : hosty) {
    std::string n = hostnameZ(h);
    if (!n.empty()) s.extra.insert(std::move(n));
  }
}

bool HostDovoleny(std::string_view host) {
  std::string h = hostnameZ(host);
  if (h.empty() || h == "localhost" || h == "127.0.0.1" || h == "::1") return true;
  {
    auto& s = Stav();
    // The inner block releases the lock before VlastneMeno or VlastnaAdresa takes the same mutex;
    // still holding it there would deadlock.
    std::lock_guard lock(s.mu);
    if (s.extra.contains(h)) return true;
  }
  auto ip = zaklad::ParseIP(h);
  if (!ip) return VlastneMeno(h);
  return ip->JeLoopback() || VlastnaAdresa(*ip);
}

bool OriginDovoleny(std::string_view origin) {
  if (origin.empty()) return true;
  auto u = url::ParseURL(origin);
  if (!u) return false;
  std::string schema = zaklad::MaleAscii(u->scheme);
  if (schema != "http" && schema != "https") return false;
  if (u->host.empty() || u->ma_pouzivatela || !u->path.empty() || !u->raw_query.empty() || !u->fragment.empty() ||
      !u->opaque.empty()) {
    return false;
  }
  return HostDovoleny(u->host);
}

std::string PovodZapisuDovoleny(const http::Request& r) {
  if (!HostDovoleny(r.host)) {
    return "požiadavka na cudzieho hostiteľa " + r.host + " (server odpovedá len na localhost / vlastnej adrese)";
  }
  // An empty Origin header says no more than a missing one, so Sec-Fetch-Site decides.
  if (std::string origin = r.header.Get("Origin"); !origin.empty()) {
    if (!OriginDovoleny(origin)) return "zápis z cudzej stránky (" + origin + ") nie je dovolený";
  } else if (r.header.Get("Sec-Fetch-Site") == "cross-site") {
    return "zápis z cudzej stránky (Sec-Fetch-Site: cross-site) nie je dovolený";
  }
  return {};
}

// Vary is set even when no origin is sent or allowed, since a cache must not hand the reply for
// one origin to another.
void CORS(http::ResponseWriter& w, const http::Request& r) {
  // The sidecar routes call this before the preflight calls it again.
  if (!VaryMaOrigin(w.header())) w.header().Add("Vary", "Origin");
  std::string origin = r.header.Get("Origin");
  if (!origin.empty() && OriginDovoleny(origin)) w.header().Set("Access-Control-Allow-Origin", origin);
}

void Preflight(http::ResponseWriter& w, const http::Request& r) {
  // Must run first: the header it sets for an allowed origin is what the test below looks for. A
  // refused origin also gets 204, only without the permissions.
  CORS(w, r);
  if (w.header().Has("Access-Control-Allow-Origin")) {
    w.header().Set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    w.header().Set("Access-Control-Allow-Headers", "Content-Type");
    w.header().Set("Access-Control-Max-Age", "86400");
  }
  w.WriteHeader(204);
}

}  // namespace gvpsrv
