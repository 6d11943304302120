// What both demo plugins share: writing one protocol line at a time to standard output
// (replies and pushed events come from different threads) and the reply shapes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/zaklad/json.hpp"

namespace demo {

inline void Napis(const std::string& riadok) {
  static std::mutex mu;
  std::lock_guard l(mu);
  std::fwrite(riadok.data(), 1, riadok.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

inline std::string Retazec(std::string_view s) {
  std::string out;
  zaklad::json::Writer w(out);
  w.String(s);
  return out;
}

inline void Odpovedz(int64_t id, std::string_view vysledok) {
  std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
  if (!vysledok.empty()) s += ",\"vysledok\":" + std::string(vysledok);
  Napis(s + "}");
}

inline void Odmietni(int64_t id, std::string_view kod, std::string_view sprava) {
  Napis("{\"id\":" + std::to_string(id) + R"(,"ok":false,"chyba":{"kod":)" + Retazec(kod) +
        ",\"sprava\":" + Retazec(sprava) + "}}");
}

inline void Posli(std::string_view udalost, std::string_view data) {
  Napis("{\"udalost\":" + Retazec(udalost) + ",\"data\":" + std::string(data) + "}");
}

}  // namespace demo
