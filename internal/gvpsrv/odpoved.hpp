// The server's one way of answering with JSON, and its {"error": message} form.
#pragma once

#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/json.hpp"

namespace gvpsrv {

// Sends an encoded JSON body (no final line break) with Content-Type application/json and
// Cache-Control no-cache; a failed encoding is answered 500 with the plain text "json".
void Json(http::ResponseWriter& w, int status, const zaklad::Vysledok<std::string>& telo);

// Json with {"error": message}.
void Chyba(http::ResponseWriter& w, int status, std::string_view sprava);

}  // namespace gvpsrv
