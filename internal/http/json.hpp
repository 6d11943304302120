// The server's one way of answering with JSON, and its {"error": message} form. Plain
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/json.hpp"

namespace http {

// Sends an encoded JSON body (no final line break) with Content-Type application/json and
// Cache-Control no-cache; a failed encoding is answered 500 with the plain text "json".
void Json(ResponseWriter& w, int status, const zaklad::Vysledok<std::string>& telo);

// Json with what the writer jw wrote into telo, once Finish accepts it.
void Json(ResponseWriter& w, int status, zaklad::json::Writer& jw, const std::string& telo);

// Json with {"error": message}.
void JsonChyba(ResponseWriter& w, int status, std::string_view sprava);

}  // namespace http
