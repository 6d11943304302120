// Print sources: what a job navigates to and which folder it serves under the virtual
// host; the files of that folder as the interception hands them out; the atomic write.
#include <cctype>
#include <iterator>
#include <filesystem>
#include <system_error>
#include <vector>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {

namespace fs = std::filesystem;
using zaklad::Errorf;
using zaklad::Zle;

namespace {

// The absolute path, checked to be of the kind expected ("súbor" or "priečinok").
Vysledok<fs::path> over(const std::string& cesta, bool priecinok) {
  // A failure of this check is wrapped in ErrVstup, so the caller can tell a bad source path from
  // a fault of the system.
  if (Error e = zaklad::OverCestu("stat", cesta)) return Zle(Errorf("%w: %v", ErrVstup, e));
  std::error_code ec;
  fs::path abs = fs::absolute(zaklad::CestaZTextu(cesta), ec);
  if (ec) return Zle(Errorf("abs %s: %s", cesta, zaklad::TextChyby(ec.value())));
  // status follows symbolic links, so a link to a folder counts as a folder. A missing path sets
  // ec as well and ends at the next line, not in the kind check.
  auto st = fs::status(abs, ec);
  if (ec) return Zle(Errorf("%w: stat %s: %s", ErrVstup, zaklad::TextCesty(abs), zaklad::TextChyby(ec.value())));
  if (fs::is_directory(st) != priecinok) {
    return Zle(Errorf("%w: %s (čakám %s)", ErrVstup, zaklad::TextCesty(abs), priecinok ? "priečinok" : "súbor"));
  }
  return abs;
}

// The URL's scheme as url.Parse reads it: a letter, then letters, digits, + - . up to ':';
// empty when there is none.
std::string schema(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (std::isalpha(c)) continue;
    if (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return zaklad::MaleAscii(url.substr(0, i));
    return {};
  }
  return {};
}

bool maRiadiaceZnaky(std::string_view s) {
  // The bytes are read as unsigned: as a signed char, each byte of UTF-8 text from 0x80 up would
  // be negative and pass for a control character.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Whether a segment of a URL's path names one entry of the folder as the system reads it:
// not the parent, nothing the system takes as more than one name ("a\..\x" on Windows),
// no root or drive ("\\server\share", "C:", "C:x", "\x"), and no name of dots and spaces
// alone, which Windows shortens (".. " is "..").
bool jeMenoVPriecinku(std::string_view prvok) {
  // True for an empty segment as well; suborPreUrl has already skipped empty ones and ".".
  if (prvok.find_first_not_of(". ") == std::string_view::npos) return false;
  const fs::path p = zaklad::CestaZTextu(prvok);
  // Appending a rooted path with /= can replace the folder instead of extending it, hence the root
  // checks. The element count catches a separator that only the system knows, such as the
  // backslash on Windows.
  return !p.has_root_name() && !p.has_root_directory() && std::distance(p.begin(), p.end()) == 1;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string escapujSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, unsigned so that the shift below gives an index from 0 to 15. "á" is the
  // bytes C3 A1 and becomes "%C3%A1"; a slash becomes "%2F".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' ||
        c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Vysledok<Ciel> cielZdroja(const Zdroj& z) {
  // Each test adds 0 or 1, so both no source and several sources fail the check below.
  const int neprazdne = !z.URL.empty() + !z.Subor.empty() + !z.Priecinok.empty() + !z.HTML.empty();
  if (neprazdne != 1) return Zle(Errorf("%w: zdroj musí mať práve jedno z URL, Subor, Priecinok, HTML", ErrVstup));
  const std::string predpona = std::string("https://") + kVirtualnyHost + "/";
  if (!z.URL.empty()) {
    const std::string s = schema(z.URL);
    if (maRiadiaceZnaky(z.URL) || (s != "http" && s != "https" && s != "file")) {
      return Zle(Errorf("%w: URL %q (len http, https, file)", ErrVstup, z.URL));
    }
    // A URL source serves no folder. Its uprac is an empty function rather than an unset one, so
    // it can be called without a test.
    return Ciel{.adresa = z.URL, .priecinok = {}, .uprac = [] {}};
  }
  if (!z.Subor.empty()) {
    auto subor = over(z.Subor, false);
    if (!subor) return Zle(subor.error());
    // Escaping keeps the name one segment: "a b?.html" becomes "a%20b%3F.html". A bare "?" would
    // start the query, which suborPreUrl cuts off. The parent folder is served so that the page's
    // relative links reach its neighbours.
    return Ciel{.adresa = predpona + escapujSegment(zaklad::TextCesty(subor->filename())),
                .priecinok = zaklad::TextCesty(subor->parent_path()),
                .uprac = [] {}};
  }
  if (!z.Priecinok.empty()) {
    auto priecinok = over(z.Priecinok, true);
    if (!priecinok) return Zle(priecinok.error());
    // Checked before anything is navigated, so a folder without index.html fails here as wrong
    // input.
    if (auto index = over(zaklad::TextCesty(*priecinok / "index.html"), false); !index) return Zle(index.error());
    return Ciel{.adresa = predpona + "index.html", .priecinok = zaklad::TextCesty(*priecinok), .uprac = [] {}};
  }
  auto docasny = zaklad::VytvorDocasnyAdresar("wv2pdf");
  if (!docasny) return Zle(docasny.error());
  // The lambda holds its own copy of the path because it outlives this call inside Ciel. The
  // error_code form makes a failed removal silent.
  auto zmaz = [d = zaklad::CestaZTextu(*docasny)] {
    std::error_code ec;
    fs::remove_all(d, ec);
  };
  if (Error e = zaklad::ZapisSubor(zaklad::TextCesty(zaklad::CestaZTextu(*docasny) / "index.html"), z.HTML, 0600)) {
    // No Ciel reaches the caller on this path, so the folder has to be removed here.
    zmaz();
    return Zle(e);
  }
  // From here on the caller owns the temporary folder and must run uprac once the job is over.
  return Ciel{.adresa = predpona + "index.html", .priecinok = *docasny, .uprac = zmaz};
}

std::string suborPreUrl(std::string_view url, const std::string& priecinok) {
  const std::string predpona = std::string("https://") + kVirtualnyHost;
  // Only the compared copy is lowered; the path keeps its case.
  if (url.size() < predpona.size() || zaklad::MaleAscii(url.substr(0, predpona.size())) != predpona) return {};
  url.remove_prefix(predpona.size());
  if (url.empty()) url = "/";
  if (url[0] != '/') return {};  // another host that only begins like ours, or a port
  // Cut before decoding, so that an encoded "%3F" stays part of the file name.
  url = url.substr(0, url.find_first_of("?#"));
  std::string cesta;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%') {
      if (i + 2 >= url.size()) return {};
      const int a = hex(url[i + 1]);
      const int b = hex(url[i + 2]);
      if (a < 0 || b < 0) return {};
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not decoded again: "%252e" ends
      // as the text "%2e", not as a dot.
      cesta += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      cesta += url[i];
    }
  }
  if (!zaklad::JePlatnaCesta(cesta)) return {};
  fs::path p = zaklad::CestaZTextu(priecinok);
  size_t zac = 0;
  // Splitting follows the decoding, so "%2F" separates segments too and each part of "..%2Fx" is
  // checked. After the last segment zac is size + 1, which ends the loop.
  while (zac <= cesta.size()) {
    size_t kon = cesta.find('/', zac);
    if (kon == std::string::npos) kon = cesta.size();
    const std::string prvok = cesta.substr(zac, kon - zac);
    zac = kon + 1;
    if (prvok.empty() || prvok == ".") continue;
    if (!jeMenoVPriecinku(prvok)) return {};
    p /= zaklad::CestaZTextu(prvok);
  }
  std::error_code ec;
  // A folder request means its index.html. If is_directory fails, it gives false and the path
  // stays as built.
  if (cesta.ends_with('/') || fs::is_directory(p, ec)) p /= "index.html";
  return zaklad::TextCesty(p);
}

std::string typObsahu(std::string_view cesta) {
  static constexpr std::pair<std::string_view, std::string_view> kTypy[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".webp", "image/webp"},
      {".avif", "image/avif"},               {".ico", "image/x-icon"},
      {".woff", "font/woff"},                {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                  {".otf", "font/otf"},
      {".wasm", "application/wasm"},         {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"}, {".xml", "text/xml; charset=utf-8"},
  };
  for (const auto& [pripona, typ] : kTypy) {
    // Each entry starts with its only dot, so none is the ending of another (".js" does not match
    // "x.mjs") and the order of the table does not matter.
    if (zaklad::KonciBezOhladuNaVelkost(cesta, pripona)) return std::string(typ);
  }
  return "application/octet-stream";
}

Error ZapisAtomicky(const fs::path& cesta, std::string_view bajty) {
  auto novy = zaklad::NovySubor::Vytvor(zaklad::TextCesty(cesta), {.pripona = ".wv2pdf.tmp", .jedinecne = true});
  if (!novy) return novy.error();
  if (Error e = novy->Zapis(bajty)) return e;  // the temporary file goes with `novy`
  return novy->Dokonci();
}

fs::path PredvolenyProfil() {
  // Only the path is built here; no folder is created.
  fs::path zaklad = zaklad::AdresarLokalnychDat();
  if (zaklad.empty()) zaklad = zaklad::DocasnyAdresar();
  return zaklad / "Grevanor" / "wv2pdf";
}

}  // namespace wv2pdf
