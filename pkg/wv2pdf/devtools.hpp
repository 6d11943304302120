// The DevTools protocol as it comes over the browser's pipe: JSON texts, each ended by a
// NUL byte. Everything here reads what a foreign process wrote, so every size is bounded
// and every member is checked before use. Pure; one reader per object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/json.hpp"

namespace wv2pdf::devtools {

using zaklad::Error;
using zaklad::Vysledok;

// The largest message taken: a page printed to a few hundred pages stays well below it,
// base64 included.
inline constexpr size_t kMaxSprava = size_t{256} << 20;

// "wv2pdf: správa prehliadača je dlhšia ako N B": the cause of a message past the limit.
extern const Error ErrDlhaSprava;

// Cuts the stream into messages.
class CitacSprav {
 public:
  explicit CitacSprav(size_t max_sprava = kMaxSprava) : max_(max_sprava) {}
  // Adds what came; each message completed by it is appended to `spravy` (without its
  // NUL). A message that grows past the limit is an error, and so is every later call.
  Error Pridaj(std::string_view data, std::vector<std::string>& spravy);
  // Bytes of a message begun but not yet ended.
  size_t Rozpracovane() const { return buf_.size(); }

 private:
  std::string buf_;
  size_t max_;
  Error chyba_;
};

// One message: an answer (id > 0, with a result or an error) or an event (method, params).
struct Sprava {
  int64_t id = 0;
  std::string metoda;
  std::string relacia;        // sessionId; empty for the browser's own session
  zaklad::json::Value vysledok;   // an answer's result
  zaklad::json::Value parametre;  // an event's params
  std::string chyba;          // an answer's error: "message (code)"; empty on success
};

// Reads a message; an error when it is not a JSON object of either shape.
Vysledok<Sprava> CitajSpravu(std::string_view text);

// The text of a command: {"id":…,"method":…,"params":…,"sessionId":…}; the parameters
// are a JSON object text (empty: {}), the session may be empty.
std::string Prikaz(int64_t id, std::string_view metoda, std::string_view parametre, std::string_view relacia);

}  // namespace wv2pdf::devtools
