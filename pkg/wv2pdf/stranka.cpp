// What a job's page reports (frames, dialogs, its document's progress) and the requests for
// the virtual host that the page's documents make.

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/stav.hpp"

namespace wv2pdf {

namespace json = zaklad::json;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Zle;

void Tlaciar::Stav::udalostUlohy(const std::shared_ptr<Uloha>& u, devtools::Sprava& s) {
  const json::Value& p = s.parametre;
  if (s.metoda == "Fetch.requestPaused") {
    vybavPoziadavku(u, p);
  } else if (s.metoda == "Page.javascriptDialogOpening") {
    // Only a dialog opened before the page's scripts were silenced gets here.
    prikaz("Page.handleJavaScriptDialog", R"({"accept":false})", u->relacia, [](auto) {});
  } else if (s.metoda == "Page.frameStartedNavigating") {
    // Until the new document is known, the frame's requests wait: the old one's origin no
    // longer speaks for them.
    u->ramce[text(p, "frameId")].povod.clear();
  } else if (s.metoda == "Page.frameAttached") {
    u->ramce[text(p, "frameId")].rodic = text(p, "parentFrameId");
    vybavOdlozene(u);
  } else if (s.metoda == "Page.frameNavigated") {
    const json::Value ramec = p.Member("frame").value_or(json::Value{});
    Ramec& r = u->ramce[text(ramec, "id")];
    r.povod = text(ramec, "securityOrigin");
    if (auto rodic = text(ramec, "parentId"); !rodic.empty()) r.rodic = rodic;
    vybavOdlozene(u);
  } else if (s.metoda == "Page.lifecycleEvent") {
    // "init" comes once the new document exists in its renderer, before it is parsed: the
    // readiness evaluation runs in it from then on, and itself waits for the load. Its
    // DOMContentLoaded does as well, should a browser not report "init".
    const std::string meno = text(p, "name");
    if ((meno != "init" && meno != "DOMContentLoaded") || text(p, "frameId") != u->ciel_id) return;
    u->nacitane.push_back(text(p, "loaderId"));
    navigovana(u);
  } else if (s.metoda == "Inspector.targetCrashed") {
    dokonci(u, Zle(Errorf("%w: stránka spadla", ErrTlac)));
  }
}

// Serves the job's folder to the documents of the virtual host, and to nobody else: a
// request counts as the host's own when it comes from a frame showing the host's document,
// or navigates the top frame or a frame whose parent shows it.
void Tlaciar::Stav::vybavPoziadavku(const std::shared_ptr<Uloha>& u, const json::Value& p) {
  const std::string id = text(p, "requestId");
  const json::Value poziadavka = p.Member("request").value_or(json::Value{});
  const std::string url = text(poziadavka, "url");
  const std::string ramec = text(p, "frameId");
  const std::string nas = std::string("https://") + kVirtualnyHost;
  auto povod = [&](const std::string& r) {
    auto it = u->ramce.find(r);
    return it == u->ramce.end() ? std::string() : it->second.povod;
  };
  bool smie;
  if (text(p, "resourceType") == "Document") {
    auto it = u->ramce.find(ramec);
    if (ramec != u->ciel_id && (it == u->ramce.end() || povod(it->second.rodic).empty())) {
      u->odlozene.push_back(p);
      return;
    }
    smie = ramec == u->ciel_id || povod(it->second.rodic) == nas;
  } else {
    if (povod(ramec).empty()) {
      u->odlozene.push_back(p);
      return;
    }
    smie = povod(ramec) == nas;
  }
  auto odmietni = [&](std::string_view dovod) {
    prikaz("Fetch.failRequest", objekt({{"requestId", id}, {"errorReason", dovod}}), u->relacia, [](auto) {});
  };
  if (!smie) return odmietni("AccessDenied");
  int kod = 404;
  std::string telo, typ = "text/plain; charset=utf-8";
  if (u->ciel.priecinok.empty()) {
    // A page without a folder (a job printing a URL) gets an empty top document and
    // nothing else.
    if (ramec != u->ciel_id || text(p, "resourceType") != "Document") return odmietni("AccessDenied");
    kod = 200;
    typ = "text/html; charset=utf-8";
  }
  const std::string cesta = u->ciel.priecinok.empty() ? std::string() : suborPreUrl(url, u->ciel.priecinok);
  if (!cesta.empty()) {
    if (auto s = zaklad::Subor::Otvor(cesta); s) {
      if (s->Velkost() > kMaxSuborPriecinka) return odmietni("Failed");
      telo.resize(static_cast<size_t>(s->Velkost()));
      auto n = s->CitajNa(telo, 0);
      if (!n) return odmietni("Failed");
      telo.resize(*n);
      kod = 200;
      typ = typObsahu(cesta);
    }
  }
  if (kod == 404) telo = "404 page not found\n";
  if (kod == 200 && u->ciel.priecinok.empty()) telo = "<!DOCTYPE html><title></title>";
  std::string par;
  json::Writer w(par, {.escape_html = false});
  w.BeginObject();
  w.Key("body");
  w.String(zaklad::KodujBase64(telo));
  w.Key("requestId");
  w.String(id);
  w.Key("responseCode");
  w.Int(kod);
  w.Key("responseHeaders");
  w.BeginArray();
  for (auto [k, v] : {std::pair<std::string_view, std::string_view>{"Content-Type", typ},
                      {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}}) {
    w.BeginObject();
    w.Key("name");
    w.String(k);
    w.Key("value");
    w.String(v);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  prikaz("Fetch.fulfillRequest", par, u->relacia, [](auto) {});
}

void Tlaciar::Stav::vybavOdlozene(const std::shared_ptr<Uloha>& u) {
  auto odlozene = std::move(u->odlozene);
  u->odlozene.clear();
  for (const auto& p : odlozene) vybavPoziadavku(u, p);
}

}  // namespace wv2pdf
