/*
 * Decides by Host and Origin whether a request may proceed, and writes the CORS headers that
 * follow from the same decision. Every check ends in HostDovoleny, which compares names normalised
 * by hostnameZ with loopback, the allowed extras and the cached facts about the machine. The cache
 * is refreshed lazily, by the check that finds it too old.
 */
#include "internal/viewsrv/povod.hpp"

#include "internal/url/url.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

constexpr auto kObnovaAdries = std::chrono::seconds(60);

// Whether a Vary field of the reply already names Origin (the list may stand in one field
// or several, in any letter case).
bool VaryMaOrigin(const http::Header& h) {
  for (const std::string& pole : h.Values("Vary")) {
    std::string_view zvysok = pole;
    while (!zvysok.empty()) {
      size_t ciarka = zvysok.find(',');
      // Without a comma the count is npos and substr takes the whole rest. Comparing whole items
      // keeps "X-Origin" from counting as Origin.
      if (zaklad::MaleAscii(zaklad::OrezMedzery(zvysok.substr(0, ciarka))) == "origin") return true;
      zvysok = ciarka == std::string_view::npos ? std::string_view() : zvysok.substr(ciarka + 1);
    }
  }
  return false;
}

}  // namespace

ZdrojAdries SystemovyZdrojAdries() {
  return ZdrojAdries{
      .adresy = [] { return zaklad::AdresyRozhrani(); },
      .meno_stroja = [] { return zaklad::MenoPocitaca(); },
      .teraz = [] { return std::chrono::steady_clock::now(); },
  };
}

std::string hostnameZ(std::string_view text) {
  std::string_view h = zaklad::OrezMedzery(text);
  if (h.empty()) return {};
  std::string bezPortu;
  // "[::1]:8471" splits into host "::1" and a port; a bare "::1" does not split and is kept whole.
  // bezPortu is declared outside this block because h goes on pointing into it.
  if (auto hp = url::SplitHostPort(h)) {
    bezPortu = std::move(hp->host);
    h = bezPortu;
  }
  while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
  return zaklad::MaleAscii(h);
}

void PravidlaPovodu::obnovAdresy() const {
  auto teraz = zdroj_.teraz();
  // An age of exactly 60 seconds still counts as fresh; the next refresh comes only beyond that.
  if (naplnene_ && teraz - naplneneKedy_ <= kObnovaAdries) return;
  adresy_.clear();
  for (const std::string& a : zdroj_.adresy()) {
    auto ip = zaklad::ParseIP(a);
    // Addresses are stored in the parser's canonical spelling, the same that HostDovoleny looks
    // up, so "2001:DB8::20" and "2001:db8::20" match.
    adresy_.insert(ip ? ip->String() : a);
  }
  naplnene_ = true;
  naplneneKedy_ = teraz;
  // A failed lookup leaves the name empty, so it is retried at the next refresh; a name once found
  // is kept.
  if (menoStroja_.empty()) {
    if (auto meno = zdroj_.meno_stroja(); meno) menoStroja_ = zaklad::MaleAscii(*meno);
  }
}

bool PravidlaPovodu::vlastnaAdresa(const std::string& ip) const {
  std::lock_guard lock(mu_);
  obnovAdresy();
  return adresy_.contains(ip);
}

bool PravidlaPovodu::vlastneMeno(const std::string& meno) const {
  std::lock_guard lock(mu_);
  obnovAdresy();
  return !menoStroja_.empty() && menoStroja_ == meno;
}

void PravidlaPovodu::PovolHosty(const std::vector<std::string>& hosty) {
  std::lock_guard lock(mu_);
  for (const auto& h : hosty) {
    std::string n = hostnameZ(h);
    if (!n.empty()) extra_.insert(std::move(n));
  }
}

bool PravidlaPovodu::HostDovoleny(std::string_view host) const {
  std::string h = hostnameZ(host);
  if (h.empty() || h == "localhost" || h == "127.0.0.1" || h == "::1") return true;
  {
    // The lock must end with this block: vlastneMeno and vlastnaAdresa lock mu_ themselves, and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mu_);
    if (extra_.contains(h)) return true;
  }
  auto ip = zaklad::ParseIP(h);
  if (!ip) return vlastneMeno(h);
  return ip->JeLoopback() || vlastnaAdresa(ip->String());
}

bool PravidlaPovodu::OriginDovoleny(std::string_view origin) const {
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

std::string PravidlaPovodu::PovodZapisuDovoleny(const http::Request& r) const {
  // The host is checked first, so a foreign Host is refused even when the Origin is an allowed
  // one.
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

void PravidlaPovodu::CORS(http::ResponseWriter& w, const http::Request& r) const {
  // The sidecar routes call this before the preflight calls it again.
  if (!VaryMaOrigin(w.header())) w.header().Add("Vary", "Origin");
  std::string origin = r.header.Get("Origin");
  if (!origin.empty() && OriginDovoleny(origin)) w.header().Set("Access-Control-Allow-Origin", origin);
}

void PravidlaPovodu::Preflight(http::ResponseWriter& w, const http::Request& r) const {
  CORS(w, r);
  // The header's presence is how CORS reports an allowed Origin; a refused one gets the same 204
  // without the permissions.
  if (w.header().Has("Access-Control-Allow-Origin")) {
    w.header().Set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    w.header().Set("Access-Control-Allow-Headers", "Content-Type");
    w.header().Set("Access-Control-Max-Age", "86400");
  }
  w.WriteHeader(204);
}

}  // namespace viewsrv
