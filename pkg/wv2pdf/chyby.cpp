/*
 * Defines the package's error kinds. Code that fails wraps one of them with %w and adds the
 * detail, so callers tell the kinds apart with Is, not by text.
 */
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace wv2pdf {

const Error ErrBezRuntime = Error::New("wv2pdf: WebView2 Runtime nie je nainštalovaný");
const Error ErrLenWindows = Error::New("wv2pdf: tlač cez WebView2 je len na Windows");
const Error ErrProstredie = Error::New("wv2pdf: prostredie WebView2 nevzniklo");
const Error ErrDokument = Error::New("wv2pdf: dokument sa nenačítal");
const Error ErrTlac = Error::New("wv2pdf: tlač zlyhala");
const Error ErrZavrety = Error::New("wv2pdf: tlačiar je zavretý");
const Error ErrVstup = Error::New("wv2pdf: neplatný vstup");

}  // namespace wv2pdf
