// The printer's steps that need no browser, for the engine and its tests: option checks,
// the DevTools parameters and expressions, reading the answers, resolving a source.
// Pure computation or plain file work; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pkg/wv2pdf/wv2pdf.hpp"

namespace wv2pdf {

// The first rule the options break (wrapping ErrVstup), or none.
Error skontroluj(const Moznosti& m);

// The Page.printToPDF parameters, keys in ascending order, lengths in inches.
std::string parametreCDP(const Moznosti& m);
// The parameters of the native method: the browser's print settings only (orientation,
// scale, paper, margins, backgrounds, header and footer), the PDF returned as a stream.
std::string parametreNativne(const Moznosti& m);

// An immediately invoked async function that settles when the page is ready to print.
std::string vyrazPripravy(const Moznosti& m);
// {awaitPromise, expression, returnByValue}.
std::string parametreVyhodnotenia(std::string_view vyraz);
// The exception a Runtime.evaluate result reports, or none.
Error chybaVyhodnotenia(std::string_view vysledok);
// The PDF in a Page.printToPDF result.
Vysledok<std::string> dataPdf(std::string_view vysledok);
bool jePdf(std::string_view bajty);

// The resolved source: where to navigate, which folder to serve, and what to remove when
// the job is over (the temporary folder of an HTML source).
struct Ciel {
  std::string adresa;
  std::string priecinok;
  std::function<void()> uprac;
};
Vysledok<Ciel> cielZdroja(const Zdroj& z);

// url.PathEscape: one path segment with everything but the unreserved characters and
// $&+:=@ percent-encoded.
std::string escapujSegment(std::string_view s);

// The file that a request for `url` under the virtual host maps to in `priecinok`, or
// empty when the URL is not under the host or its path leaves the folder.
std::string suborPreUrl(std::string_view url, const std::string& priecinok);
// The Content-Type the folder's files are served with, by extension.
std::string typObsahu(std::string_view cesta);

}  // namespace wv2pdf
