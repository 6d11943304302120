/*
 * Turns a page's request into a PDF: the JSON is decoded into a PoziadavkaPdf, and Vybav writes
 * its files to a temporary folder, prints them and either encodes the PDF or saves it. Failures
 * travel as errors wrapping one of a few fixed values, from which kodChybyPdf picks the code the
 * page sees. TlaciarPdf keeps one printer behind a mutex and shares it among concurrent requests.
 * The lock covers starting and detaching the printer but not printing, so a close can overlap a
 * running print.
 */
#include "cmd/grevanor3d/pdf_sluzba.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "internal/url/url.hpp"
#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace grevanor3d {

namespace fs = std::filesystem;
namespace json = zaklad::json;
using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

// These three are compared by identity through zaklad::Is, so callers wrap them with %w. Their
// text starts the message that reaches the page in sprava.
const Error chybaPoziadavky = Error::New("PDF: neplatná požiadavka");
const Error chybaZapisu = Error::New("PDF: súbor sa nepodarilo zapísať");
const Error chybaPovodu = Error::New("PDF: tlač smie žiadať len stránka programu");

namespace {

// Applies to one print. Starting the browser happens before that call and is not counted.
constexpr auto kPredvolenyLimit = std::chrono::seconds(60);

// The cause is added with %v and stays only as text, so the result matches chybaPoziadavky and
// nothing deeper.
Error zlyTyp(const Error& e) { return Errorf("%w: %v", chybaPoziadavky, e); }

}  // namespace

Vysledok<PoziadavkaPdf> DekodujPoziadavkuPdf(const json::Value& v) {
  if (v.typ() != json::Value::Typ::Object) {
    return Zle(zlyTyp(json::MakeTypeError(v, "main.poziadavkaPdf")));
  }
  PoziadavkaPdf p;
  // The result follows the order of the names given: 0 is html, 1 css, 2 subory and 3 ciel. A
  // member that was not sent is a null pointer.
  const auto polia = json::MatchFields(v, {"html", "css", "subory", "ciel"});
  auto html = json::String(polia[0]);
  if (!html) return Zle(zlyTyp(json::InField(html.error(), "poziadavkaPdf", "html")));
  auto css = json::String(polia[1]);
  if (!css) return Zle(zlyTyp(json::InField(css.error(), "poziadavkaPdf", "css")));
  p.html = std::move(*html);
  p.css = std::move(*css);
  if (polia[2] && !polia[2]->IsNull()) {
    auto m = json::Map(*polia[2]);
    if (!m) return Zle(zlyTyp(json::InField(m.error(), "poziadavkaPdf", "subory")));
    // Values are kept as base64 text here; zapisVysledok decodes them, so bad base64 is reported
    // there and not by this function.
    for (const auto& [k, h] : *m) {
      auto s = json::String(h);
      if (!s) return Zle(zlyTyp(json::InField(s.error(), "poziadavkaPdf", "subory")));
      p.subory[k] = std::move(*s);
    }
  }
  // Absent or null leaves ciel unset, which makes Vybav return the PDF to the page. An object,
  // even an empty one, sets it and so means saving.
  if (polia[3] && !polia[3]->IsNull()) {
    if (polia[3]->typ() != json::Value::Typ::Object) {
      return Zle(zlyTyp(json::InField(json::MakeTypeError(*polia[3], "main.cielPdf"), "poziadavkaPdf", "ciel")));
    }
    const auto c = json::MatchFields(*polia[3], {"dialog", "nazov"});
    auto dialog = json::Bool(c[0]);
    if (!dialog) return Zle(zlyTyp(json::InField(dialog.error(), "poziadavkaPdf", "ciel.dialog")));
    auto nazov = json::String(c[1]);
    if (!nazov) return Zle(zlyTyp(json::InField(nazov.error(), "poziadavkaPdf", "ciel.nazov")));
    p.ciel = CielPdf{.dialog = *dialog, .nazov = std::move(*nazov)};
  }
  return p;
}

// The host script reads these keys by name: data in tlac, and cesta, bajty and zrusene in uloz. A
// renamed key has to change on both sides.
std::string JsonOdpovede(const OdpovedPdf& o) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  if (!o.data.empty()) {
    w.Key("data");
    w.String(o.data);
  }
  if (!o.cesta.empty()) {
    w.Key("cesta");
    w.String(o.cesta);
  }
  w.Key("bajty");
  w.Int(o.bajty);
  if (o.zrusene) {
    w.Key("zrusene");
    w.Bool(true);
  }
  w.EndObject();
  return out;
}

std::string JsonChyby(const Error& e) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("kod");
  w.String(kodChybyPdf(e));
  w.Key("sprava");
  w.String(e.Text());
  w.EndObject();
  return out;
}

// The first row that matches wins, so the order matters for an error that wraps two of these
// values: one holding both the deadline and ErrTlac gives "limit". A cause added with %v is not
// matched at all.
std::string kodChybyPdf(const Error& e) {
  const std::pair<const Error*, const char*> tabulka[] = {
      {&zaklad::ErrVyprsanyTermin, "limit"},  {&wv2pdf::ErrBezRuntime, "bez_runtime"},
      {&wv2pdf::ErrLenWindows, "nepodporovane"}, {&wv2pdf::ErrProstredie, "prostredie"},
      {&wv2pdf::ErrDokument, "navigacia"},    {&wv2pdf::ErrTlac, "tlac"},
      {&wv2pdf::ErrZavrety, "zavrety"},       {&wv2pdf::ErrVstup, "neplatny_vstup"},
      {&chybaPoziadavky, "neplatny_vstup"},   {&chybaZapisu, "zapis"},
      {&chybaPovodu, "povod"},
  };
  for (const auto& [hodnota, kod] : tabulka) {
    if (zaklad::Is(e, *hodnota)) return kod;
  }
  return "chyba";
}

// Normalises first and checks afterwards, so the tests see the path that will really be used:
// a/./b/../c becomes a/c and is accepted, a/../../x becomes ../x and is refused.
Vysledok<std::string> relativnaCesta(const std::string& meno) {
  std::string s = meno;
  // Done before cleaning, so ..\x is treated exactly like ../x.
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  // Leading slashes are dropped, which makes /img/a.png relative. A name of slashes alone becomes
  // empty, cleans to "." and is refused below.
  const size_t zac = s.find_first_not_of('/');
  s = zac == std::string::npos ? std::string() : s.substr(zac);
  const std::string cista = url::PathClean(s);
  auto zle = [&] { return Zle(Errorf("%w: príloha mimo výsledku: %q", chybaPoziadavky, meno)); };
  if (meno.empty() || cista == "." || cista == ".." || cista.starts_with("../") || cista.starts_with("/")) {
    return zle();
  }
  // A colon would allow a drive such as C:/x, and joining a path with a drive replaces the folder
  // in front of it on Windows. The other characters are not allowed in Windows file names.
  if (cista.find_first_of(":*?\"<>|") != std::string::npos || !zaklad::JePlatnaCesta(cista)) return zle();
  return cista;
}

// Collects and checks the whole set in memory before creating the folder, so a refused attachment
// leaves nothing on disk. On success the caller owns the folder and has to delete it.
Vysledok<fs::path> zapisVysledok(const std::string& html, const std::string& css,
                                 const std::map<std::string, std::string>& subory) {
  std::map<std::string, std::string> sada = {{"index.html", html}, {"styl.css", css}};
  for (const auto& [meno, obsah] : subory) {
    auto cesta = relativnaCesta(meno);
    if (!cesta) return Zle(cesta.error());
    // Keys are the cleaned paths, so img/a.png and img\a.png collide, as does an attachment called
    // styl.css.
    if (sada.contains(*cesta)) return Zle(Errorf("%w: súbor výsledku %s je dvakrát", chybaPoziadavky, meno));
    auto bajty = zaklad::DekodujBase64(obsah);
    if (!bajty) return Zle(Errorf("%w: príloha %s nie je base64: %v", chybaPoziadavky, meno, bajty.error()));
    sada.emplace(*cesta, std::move(*bajty));
  }
  auto priecinok = zaklad::VytvorDocasnyAdresar("grevanor3d-pdf");
  if (!priecinok) return Zle(Errorf("%w: dočasný priečinok: %v", chybaZapisu, priecinok.error()));
  // A file that cannot be written shows up as a missing resource of the document.
  for (const auto& [meno, obsah] : sada) {
    const fs::path p = zaklad::CestaZTextu(*priecinok) / zaklad::CestaZTextu(meno);
    (void)zaklad::VytvorAdresare(zaklad::TextCesty(p.parent_path()), 0755);
    (void)zaklad::ZapisSubor(zaklad::TextCesty(p), obsah, 0600);
  }
  return zaklad::CestaZTextu(*priecinok);
}

std::string menoPdf(const std::string& zelane) {
  std::string s = zelane;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (size_t lomka = s.rfind('/'); lomka != std::string::npos) s = s.substr(lomka + 1);
  std::string ciste;
  // Read as unsigned, since a signed char would make the bytes of "č" negative and drop them as
  // control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) continue;
    ciste += static_cast<char>(c);
  }
  s = std::string(zaklad::OrezMedzery(ciste));
  // Removes one ending in any letter case, so Správa.PDF gives Správa.pdf while a.pdf.pdf keeps
  // its inner .pdf.
  if (size_t bodka = s.rfind('.'); bodka != std::string::npos && zaklad::MaleAscii(s.substr(bodka)) == ".pdf") {
    s.resize(bodka);
  }
  auto orezKoniec = [](std::string& t) {
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
  };
  orezKoniec(s);
  // At most 120 characters (code points, not bytes).
  for (;;) {
    // Holds the byte offset of each code point. Cutting at the last offset removes one whole
    // character per round, and the end is trimmed again because a cut can expose a dot or space:
    // 119 letters plus " .b" end as the 119 letters.
    std::vector<size_t> zaciatky;
    for (size_t i = 0; i < s.size(); i += static_cast<size_t>(zaklad::DecodeRune(s, i).second)) zaciatky.push_back(i);
    if (zaciatky.size() <= 120) break;
    s.resize(zaciatky.back());
    orezKoniec(s);
  }
  if (s.empty()) s = "dokument";
  // Windows reserves device names with any extension too, so only the part before the first dot is
  // compared, in upper case: lpt1.report is caught, COM0 is not.
  std::string zaklad_mena = s.substr(0, s.find('.'));
  for (char& c : zaklad_mena) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* kRezervovane[] = {"CON", "PRN", "AUX", "NUL"};
  bool rezervovane = false;
  for (const char* r : kRezervovane) rezervovane = rezervovane || zaklad_mena == r;
  if (zaklad_mena.size() == 4 && (zaklad_mena.starts_with("COM") || zaklad_mena.starts_with("LPT")) &&
      zaklad_mena[3] >= '1' && zaklad_mena[3] <= '9') {
    rezervovane = true;
  }
  if (rezervovane) s = "_" + s;
  return s + ".pdf";
}

// The number goes before the last extension. With a.pdf and a (2).pdf taken the result is a
// (3).pdf, and a name without a dot gives bez (2).
fs::path volnaCesta(const fs::path& priecinok, const std::string& meno) {
  const size_t bodka = meno.rfind('.');
  const std::string zaklad_mena = bodka == std::string::npos ? meno : meno.substr(0, bodka);
  const std::string pripona = bodka == std::string::npos ? "" : meno.substr(bodka);
  fs::path kandidat = priecinok / zaklad::CestaZTextu(meno);
  for (int n = 2; n <= 9999; ++n) {
    std::error_code ec;
    // Looked up without following a link; anything but "not there" counts as taken.
    auto st = fs::symlink_status(kandidat, ec);
    if (st.type() == fs::file_type::not_found) return kandidat;
    kandidat = priecinok / zaklad::CestaZTextu(zaklad::Sprintf("%s (%d)%s", zaklad_mena, n, pripona));
  }
  return kandidat;
}

// Printing comes before the dialog, so a failed print is reported without asking the user for a
// place.
Vysledok<OdpovedPdf> SluzbaPdf::Vybav(const zaklad::Kontext& ctx, const PoziadavkaPdf& p) const {
  if (zaklad::OrezMedzery(p.html).empty()) return Zle(Errorf("%w: prázdne HTML", chybaPoziadavky));
  auto priecinok_vysledku = zapisVysledok(p.html, p.css, p.subory);
  if (!priecinok_vysledku) return Zle(priecinok_vysledku.error());
  // Deletes the temporary folder on each return below, including errors and a cancelled dialog.
  // The error_code form keeps a failed delete from throwing out of the destructor.
  struct Zmaz {
    fs::path p;
    ~Zmaz() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } zmaz{*priecinok_vysledku};
  auto pdf = tlac(ctx, *priecinok_vysledku);
  if (!pdf) return Zle(pdf.error());
  // Counts the raw PDF bytes, not the base64 text: a 10-byte PDF gives 16 characters in data and
  // bajty 10.
  OdpovedPdf o{.bajty = static_cast<int64_t>(pdf->size())};
  if (!p.ciel) {
    o.data = zaklad::KodujBase64(*pdf);
    return o;
  }
  const std::string meno = menoPdf(p.ciel->nazov);
  const fs::path kam = priecinok();
  fs::path ciel;
  if (p.ciel->dialog) {
    // The dialog receives the cleaned name as a suggestion. The path it returns is used as it is,
    // without volnaCesta.
    auto vyber = dialog(meno, kam);
    if (!vyber) return Zle(Errorf("%w: dialóg uloženia: %v", chybaZapisu, vyber.error()));
    // Cancelling is a successful answer with zrusene set, which uloz in the page turns into null.
    if (!*vyber) return OdpovedPdf{.bajty = 0, .zrusene = true};
    ciel = **vyber;
  } else {
    if (Error e = zaklad::VytvorAdresare(zaklad::TextCesty(kam), 0755)) return Zle(Errorf("%w: %v", chybaZapisu, e));
    ciel = volnaCesta(kam, meno);
  }
  if (Error e = wv2pdf::ZapisAtomicky(ciel, *pdf)) {
    return Zle(Errorf("%w: %s: %v", chybaZapisu, zaklad::TextCesty(ciel), e));
  }
  o.cesta = zaklad::TextCesty(ciel);
  return o;
}

std::string povodURL(const std::string& adresa) {
  auto u = url::ParseURL(adresa);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) return {};
  return zaklad::MaleAscii(u->scheme + "://" + u->host);
}

// An empty origin never matches, so two file URLs are refused even when they are equal.
bool povolenyPovodPdf(const std::string& stranka, const std::string& start) {
  const std::string s = povodURL(start);
  return !s.empty() && s == povodURL(stranka);
}

// Without a logger a discarding one is used, so Tlac can log without a null check.
TlaciarPdf::TlaciarPdf(fs::path profil, std::shared_ptr<zaklad::Logger> log)
    : profil_(std::move(profil)), log_(log ? std::move(log) : zaklad::LogZahadzujuci()) {}

TlaciarPdf::~TlaciarPdf() { Zavri(std::chrono::seconds(2)); }

Vysledok<std::string> TlaciarPdf::Tlac(const zaklad::Kontext& ctx, const fs::path& priecinok) {
  std::shared_ptr<wv2pdf::Tlaciar> t;
  {
    // Held during the start: requests that come meanwhile wait for the same printer.
    std::lock_guard l(mu_);
    if (!tlaciar_) {
      auto novy = wv2pdf::Tlaciar::Novy({.DataPath = profil_, .Viditelne = false});
      if (!novy) return Zle(novy.error());
      tlaciar_ = std::move(*novy);
    }
    // The copy keeps the printer object alive while this print runs, even if Zavri empties the
    // member meanwhile.
    t = tlaciar_;
  }
  // Taken after the printer has started, so the logged time leaves the browser start out. Failed
  // prints log nothing.
  const auto zac = std::chrono::steady_clock::now();
  auto pdf = t->Tlac(ctx, {.Priecinok = zaklad::TextCesty(priecinok)}, {.Limit = kPredvolenyLimit});
  if (!pdf) return Zle(pdf.error());
  const auto trvanie = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - zac);
  log_->Printf("pdf: %d B za %s", pdf->size(), zaklad::FormatDuration(trvanie));
  return pdf;
}

void TlaciarPdf::Zavri(std::chrono::milliseconds limit) {
  std::shared_ptr<wv2pdf::Tlaciar> t;
  {
    std::lock_guard l(mu_);
    // Moving under the lock empties the member: a second Zavri returns at once, and the next Tlac
    // starts a new printer.
    t = std::move(tlaciar_);
  }
  if (!t) return;
  // The printer owns a browser: closing it may take a while, which the window does not wait for.
  auto hotovo = std::make_shared<std::promise<void>>();
  // The promise is shared with the thread because this function may return first. A future taken
  // from a promise does not block in its destructor, unlike one from std::async.
  auto f = hotovo->get_future();
  // Captures only the printer and the promise, never this, so the thread may outlive the
  // TlaciarPdf.
  std::thread([t = std::move(t), hotovo] {
    t->Zavri();
    hotovo->set_value();
  }).detach();
  f.wait_for(limit);
}

}  // namespace grevanor3d
