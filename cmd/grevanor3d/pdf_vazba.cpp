/*
 * Connects the page's PDF calls to the print service. naviazPdf builds one shared SluzbaPdf, adds
 * the host script to the window and binds the handler. The handler checks the calling document,
 * decodes the arguments, acknowledges the call and leaves the work to a thread. The outcome
 * returns separately through the Posol, matched by the request's id.
 */
#include "cmd/grevanor3d/pdf_vazba.hpp"

#include <thread>

#include "cmd/grevanor3d/pdf_hostitel.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

namespace json = zaklad::json;

namespace {

const zaklad::Error chybaVazby = zaklad::Error::New("PDF: väzbu sa nepodarilo nainštalovať");

// The call's arguments: [id, request]; anything else rejects the page's call.
zaklad::Vysledok<std::pair<int64_t, PoziadavkaPdf>> argumenty(const std::string& text) {
  auto v = json::Parse(text);
  if (!v) return zaklad::Zle(zaklad::Errorf("%w: %v", chybaPoziadavky, v.error()));
  // The type is tested first, so Size and At are reached only on an array.
  if (v->typ() != json::Value::Typ::Array || v->Size() != 2) {
    return zaklad::Zle(zaklad::Errorf("%w: čakám (id, požiadavka)", chybaPoziadavky));
  }
  auto id = json::Int64(v->At(0));
  if (!id) return zaklad::Zle(zaklad::Errorf("%w: id: %v", chybaPoziadavky, id.error()));
  auto p = DekodujPoziadavkuPdf(v->At(1));
  if (!p) return zaklad::Zle(p.error());
  return std::pair{*id, std::move(*p)};
}

}  // namespace

zaklad::Error naviazPdf(Okno& okno, const std::string& start, std::shared_ptr<TlaciarPdf> tlaciar,
                        std::function<std::filesystem::path()> priecinok, std::shared_ptr<zaklad::Logger> log) {
  const Okno::Posol posol = okno.Posla();
  auto sluzba = std::make_shared<SluzbaPdf>(SluzbaPdf{
      .tlac = [tlaciar](const zaklad::Kontext& ctx,
                        const std::filesystem::path& p) { return tlaciar->Tlac(ctx, p); },
      .dialog = [posol](const std::string& nazov,
                        const std::filesystem::path& p) { return posol.DialogUlozenia(nazov, p); },
      .priecinok = priecinok ? std::move(priecinok) : std::function<std::filesystem::path()>(zaklad::AdresarStiahnutych),
  });
  okno.PridajSkript(skriptHostitela(start));
  Okno* o = &okno;
  const bool naviazane = okno.Naviaz(kVazbaPdf, [o, posol, start, sluzba, log](const std::string& volanie,
                                                                             const std::string& text) {
    // Read anew on each call, because the window may have moved to another document since the
    // binding, and the script is present there too.
    const std::string stranka = o->Zdroj();
    if (!povolenyPovodPdf(stranka, start)) {
      log->Printf("pdf: väzba odmietnutá pre %q", stranka);
      o->Odpovedz(volanie, false, zaklad::Errorf("%w (%s)", chybaPovodu, povodURL(stranka)).Text());
      return;
    }
    auto a = argumenty(text);
    if (!a) {
      o->Odpovedz(volanie, false, a.error().Text());
      return;
    }
    // This only acknowledges that the request was accepted. The page learns the result, good or
    // bad, from Vyhodnot below.
    o->Odpovedz(volanie, true, "null");
    // The thread owns copies of all it uses and captures no pointer to the window, since it may
    // outlast it.
    std::thread([posol, sluzba, log, id = a->first, p = std::move(a->second)] {
      auto odpoved = sluzba->Vybav(zaklad::Kontext(), p);
      if (!odpoved) log->Printf("pdf: %v", odpoved.error());
      posol.Vyhodnot(odpovedPdfJS(id, odpoved));
    }).detach();
  });
  if (!naviazane) return zaklad::Errorf("%w: meno %s je už obsadené", chybaVazby, kVazbaPdf);
  return {};
}

}  // namespace grevanor3d
