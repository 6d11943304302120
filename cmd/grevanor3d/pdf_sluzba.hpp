// The page's PDF service: the viewer page builds a document (HTML, one style sheet and
// attachments) and asks the host to print it; the service writes it into a temporary
// folder, prints it with the window's printer, and hands the PDF back as base64 or saves it
// (into the Downloads folder under a free name, or where the user picks in the dialog).
//
// The window owns one TlaciarPdf, whose printer starts with the first request and lives
// until the window closes. SluzbaPdf::Vybav runs on a background task per request; any
// number may run at once and meet in the printer's queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/kontext.hpp"
#include "internal/zaklad/log.hpp"
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace grevanor3d {

extern const zaklad::Error chybaPoziadavky;  // "PDF: neplatná požiadavka"
extern const zaklad::Error chybaZapisu;      // "PDF: súbor sa nepodarilo zapísať"
extern const zaklad::Error chybaPovodu;      // "PDF: tlač smie žiadať len stránka programu"

struct CielPdf {
  bool dialog = false;
  std::string nazov;
};

// What the page sends.
struct PoziadavkaPdf {
  std::string html;
  std::string css;
  std::map<std::string, std::string> subory;  // relative path -> standard base64
  std::optional<CielPdf> ciel;                // none: the PDF goes back to the page
};
// Decodes the page's JSON the way a Go record is decoded (names matched without case,
// unknown members ignored, null leaves a field empty); a member of the wrong type is
// chybaPoziadavky.
zaklad::Vysledok<PoziadavkaPdf> DekodujPoziadavkuPdf(const zaklad::json::Value& v);

struct OdpovedPdf {
  std::string data;   // the PDF in base64, or empty
  std::string cesta;  // the saved file, or empty
  int64_t bajty = 0;
  bool zrusene = false;  // the user cancelled the dialog
};
// {"data", "cesta", "bajty", "zrusene"} in this order, empty ones left out except bajty.
std::string JsonOdpovede(const OdpovedPdf& o);
// {"kod", "sprava"}: the code of the error and its whole text.
std::string JsonChyby(const zaklad::Error& e);

// The short code of an error for the page: limit, bez_runtime, nepodporovane, prostredie,
// navigacia, tlac, zavrety, neplatny_vstup, zapis, povod, or chyba.
std::string kodChybyPdf(const zaklad::Error& e);

// The three replaceable parts of the service.
struct SluzbaPdf {
  // Prints the folder's index.html.
  std::function<zaklad::Vysledok<std::string>(const zaklad::Kontext&, const std::filesystem::path&)> tlac;
  // The save dialog: the chosen path, or nullopt when the user cancelled.
  std::function<zaklad::Vysledok<std::optional<std::filesystem::path>>(const std::string& nazov,
                                                                       const std::filesystem::path& priecinok)>
      dialog;
  // Where files go without a dialog, and where the dialog starts.
  std::function<std::filesystem::path()> priecinok;

  zaklad::Vysledok<OdpovedPdf> Vybav(const zaklad::Kontext& ctx, const PoziadavkaPdf& p) const;
};

// The steps of Vybav, for their tests.
zaklad::Vysledok<std::filesystem::path> zapisVysledok(const std::string& html, const std::string& css,
                                                      const std::map<std::string, std::string>& subory);
zaklad::Vysledok<std::string> relativnaCesta(const std::string& meno);
std::string menoPdf(const std::string& zelane);
std::filesystem::path volnaCesta(const std::filesystem::path& priecinok, const std::string& meno);

// "scheme://host[:port]" in lower case for an http or https URL with a host; else empty.
std::string povodURL(const std::string& url);
bool povolenyPovodPdf(const std::string& stranka, const std::string& start);

// The window's printer, started by the first request. Tlac may be called from any number
// of threads at once; Zavri from any thread.
class TlaciarPdf {
 public:
  // log gets a line "pdf: N B za 1.2s" per printed document.
  TlaciarPdf(std::filesystem::path profil, std::shared_ptr<zaklad::Logger> log);
  TlaciarPdf(const TlaciarPdf&) = delete;
  TlaciarPdf& operator=(const TlaciarPdf&) = delete;
  // Zavri, waiting at most 2 seconds.
  ~TlaciarPdf();

  // Starts the printer when none runs (a failed start leaves none, so the next request
  // tries again; requests that come meanwhile wait for the same start), then prints the
  // folder's index.html with the default options.
  zaklad::Vysledok<std::string> Tlac(const zaklad::Kontext& ctx, const std::filesystem::path& priecinok);
  // Closes the printer, waiting at most `limit` (the close goes on in the background past
  // it); a request after it starts a new printer.
  void Zavri(std::chrono::milliseconds limit);

 private:
  std::filesystem::path profil_;
  std::shared_ptr<zaklad::Logger> log_;
  std::mutex mu_;
  std::shared_ptr<wv2pdf::Tlaciar> tlaciar_;
};

}  // namespace grevanor3d
