/*
 * Builds and sends JSON replies; Chyba encodes its object first and leaves the sending to Json.
 */
#include "internal/gvpsrv/odpoved.hpp"

namespace gvpsrv {

void Json(http::ResponseWriter& w, int status, const zaklad::Vysledok<std::string>& telo) {
  if (!telo) {
    http::ErrorReply(w, "json", 500);
    return;
  }
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Cache-Control", "no-cache");
  w.WriteHeader(status);
  (void)w.Write(*telo);
}

void Chyba(http::ResponseWriter& w, int status, std::string_view sprava) {
  std::string telo;
  zaklad::json::Writer j(telo);
  j.BeginObject();
  j.Key("error");
  j.String(sprava);
  j.EndObject();
  zaklad::Error e = j.Finish();
  // A failed encoding is passed on as an error, so Json answers 500 in place of status and the
  // partly written telo is dropped.
  Json(w, status, e ? zaklad::Vysledok<std::string>(zaklad::Zle(e)) : zaklad::Vysledok<std::string>(std::move(telo)));
}

}  // namespace gvpsrv
