/*
 * Both other functions end in the first Json, which sets its headers before WriteHeader because a
 * ResponseWriter fixes them at that call.
 */
#include "internal/http/json.hpp"

namespace http {

void Json(ResponseWriter& w, int status, const zaklad::Vysledok<std::string>& telo) {
  if (!telo) {
    ErrorReply(w, "json", 500);
    return;
  }
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Cache-Control", "no-cache");
  w.WriteHeader(status);
  (void)w.Write(*telo);
}

void Json(ResponseWriter& w, int status, zaklad::json::Writer& jw, const std::string& telo) {
  // Finish comes before telo is used; its error replaces the caller's status with a 500.
  if (zaklad::Error e = jw.Finish()) return Json(w, status, zaklad::Zle(e));
  Json(w, status, telo);
}

void JsonChyba(ResponseWriter& w, int status, std::string_view sprava) {
  std::string telo;
  zaklad::json::Writer j(telo);
  j.BeginObject();
  j.Key("error");
  j.String(sprava);
  j.EndObject();
  Json(w, status, j, telo);
}

}  // namespace http
