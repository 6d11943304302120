/*
 * Turns the browser's byte stream into messages and builds the commands sent to it. CitacSprav
 * gathers bytes until a NUL ends a message, whatever the sizes of the pieces that arrive;
 * CitajSpravu then parses one such text into a Sprava, and Prikaz writes the text of a command
 * without the ending NUL. The only state kept between calls is the reader's unfinished message and
 * its first error.
 */
#include "pkg/wv2pdf/devtools.hpp"

#include <cmath>

#include "internal/zaklad/format.hpp"

namespace wv2pdf::devtools {

namespace json = zaklad::json;
using zaklad::Errorf;
using zaklad::Zle;

const Error ErrDlhaSprava = Error::New("wv2pdf: správa prehliadača je príliš dlhá");

Error CitacSprav::Pridaj(std::string_view data, std::vector<std::string>& spravy) {
  // After an oversized message the place in the stream is lost, so the first error is returned
  // from then on.
  if (chyba_) return chyba_;
  while (!data.empty()) {
    const size_t nul = data.find('\0');
    const size_t kus = nul == std::string_view::npos ? data.size() : nul;
    // Checked before appending, so the buffer never holds more than max_ bytes. With a limit of
    // 16, 16 bytes pass and one more fails.
    if (buf_.size() + kus > max_) {
      chyba_ = Errorf("%w (viac ako %d B)", ErrDlhaSprava, max_);
      buf_.clear();
      buf_.shrink_to_fit();
      return chyba_;
    }
    buf_.append(data.substr(0, kus));
    if (nul == std::string_view::npos) break;
    spravy.push_back(std::move(buf_));
    // A moved-from string has an unspecified value; clearing it makes the next message start
    // empty.
    buf_.clear();
    data.remove_prefix(nul + 1);
  }
  return {};
}

Vysledok<Sprava> CitajSpravu(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return Zle(Errorf("správa prehliadača: %w", v.error()));
  if (v->typ() != json::Value::Typ::Object) return Zle(Error::New("správa prehliadača nie je objekt"));
  Sprava s;
  const auto polia = json::MatchFields(*v, {"id", "method", "sessionId", "result", "params", "error"});
  // A missing id reads as 0, which marks an event; negative and fractional ids are refused.
  if (auto id = json::Int64(polia[0]); !id || *id < 0) {
    return Zle(Error::New("správa prehliadača: zlé id"));
  } else {
    s.id = *id;
  }
  auto metoda = json::String(polia[1]);
  auto relacia = json::String(polia[2]);
  if (!metoda || !relacia) return Zle(Error::New("správa prehliadača: zlá metóda alebo relácia"));
  s.metoda = std::move(*metoda);
  s.relacia = std::move(*relacia);
  if (polia[3]) s.vysledok = *polia[3];
  if (polia[4]) s.parametre = *polia[4];
  if (polia[5] && !polia[5]->IsNull()) {
    // An error without a usable message still gives a non-empty text, "?", so the answer cannot
    // pass for a success.
    std::string sprava = "?";
    if (auto m = polia[5]->Member("message"); m && m->typ() == json::Value::Typ::String) sprava = m->text();
    std::string kod;
    if (auto k = polia[5]->Member("code"); k && k->typ() == json::Value::Typ::Number) kod = k->lexeme();
    s.chyba = kod.empty() ? sprava : sprava + " (" + kod + ")";
  }
  // Neither an answer nor an event, so no receiver could be found for it.
  if (s.id == 0 && s.metoda.empty()) return Zle(Error::New("správa prehliadača bez id aj metódy"));
  return s;
}

std::string Prikaz(int64_t id, std::string_view metoda, std::string_view parametre, std::string_view relacia) {
  std::string out;
  json::Writer w(out, {.escape_html = false});
  w.BeginObject();
  w.Key("id");
  w.Int(id);
  w.Key("method");
  w.String(metoda);
  w.Key("params");
  // Raw inserts the parameters as JSON, not as a quoted string, so they must already be valid
  // JSON.
  w.Raw(parametre.empty() ? std::string_view("{}") : parametre);
  if (!relacia.empty()) {
    w.Key("sessionId");
    w.String(relacia);
  }
  w.EndObject();
  return out;
}

}  // namespace wv2pdf::devtools
