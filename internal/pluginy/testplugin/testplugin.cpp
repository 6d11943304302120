// A plugin for the tests and the bench. It behaves as the JSON object in the file
// "<its own path>.rezim" says (all keys optional):
//
//   "manifest"           the manifest printed for --info (default: a valid adapter "test")
//   "info_text"          printed for --info instead of the manifest
//   "info_cakaj_ms"      sleep before answering --info
//   "info_kod"           exit status after --info
//   "identify"           the identify result (default: matching the manifest's kind)
//   "identify_cakaj_ms"  sleep before answering identify
//   "ping_cad", "ping_subor"  the ping result
//   "stderr"             written to standard error at start
//   "stderr_potom"       written to standard error 100 ms later
//   "smeti"              a garbage line on standard output before every reply
//   "dlhy_riadok"        after the identify reply, a line of 5 MiB
//   "skonci_po_ms"       exit with status 3 this long after the start
//   "ignoruj_eof"        keep running after the end of input
//   "nastav_nepodporovane"  answer "nastav" and "zdroj" with NEPODPOROVANA_OP
//   "zaznam"             a file to which every request line is appended
//
// Operations: echo (result = args), spi {"ms": n} (reply after n ms), ticho (no reply),
// pid, prostredie (the GV_ variables), udalost (an event with args as data, then the
// reply), davka {"n": n} (n events as fast as it can write them, then the reply), chyba
// (failure with a code, CHYBA_CAD unless args say {"kod": ...}), okbez (failure without
// one), skonci (exit 3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace json = zaklad::json;

namespace {

std::mutex vystupMu;

void napis(const std::string& riadok) {
  std::lock_guard l(vystupMu);
  std::fwrite(riadok.data(), 1, riadok.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::optional<json::Value> clen(const json::Value& v, std::string_view k) {
  auto m = v.Member(k);
  if (!m || m->IsNull()) return std::nullopt;
  return m;
}

int64_t cislo(const json::Value& v, std::string_view k, int64_t predvolene = 0) {
  auto m = clen(v, k);
  return m ? static_cast<int64_t>(m->number()) : predvolene;
}

bool ano(const json::Value& v, std::string_view k) {
  auto m = clen(v, k);
  return m && m->boolean();
}

std::string text(const json::Value& v, std::string_view k) {
  auto m = clen(v, k);
  return m ? std::string(m->text()) : std::string();
}

void spi(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

std::string odpoved(int64_t id, std::string_view vysledok) {
  std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
  if (!vysledok.empty()) s += ",\"vysledok\":" + std::string(vysledok);
  return s + "}";
}

std::string retazec(std::string_view s) {
  std::string out;
  json::Writer w(out);
  w.String(s);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Requests are read through a buffer of the stream's own, not a character at a time.
  std::ios::sync_with_stdio(false);
  json::Value rezim;
  if (auto obsah = zaklad::CitajSubor(std::string(argv[0]) + ".rezim")) {
    if (auto v = json::Parse(*obsah)) rezim = *v;
  }
  const std::string druh = [&] {
    auto m = clen(rezim, "manifest");
    std::string d = m ? text(*m, "druh") : std::string();
    return d.empty() ? std::string("cad") : d;
  }();

  if (argc > 1 && std::string_view(argv[1]) == "--info") {
    spi(cislo(rezim, "info_cakaj_ms"));
    if (auto t = clen(rezim, "info_text")) {
      std::cout << t->text();
    } else if (auto m = clen(rezim, "manifest")) {
      std::cout << m->Raw() << "\n";
    } else {
      std::cout << R"({"protokol":1,"druh":"cad","id":"test","jadro":["ping","identify","getActiveFile","flyTo","getSelection"]})"
                << "\n";
    }
    std::cout.flush();
    std::cerr << text(rezim, "info_stderr");
    return static_cast<int>(cislo(rezim, "info_kod"));
  }

  std::fputs(text(rezim, "stderr").c_str(), stderr);
  std::fflush(stderr);
  if (std::string potom = text(rezim, "stderr_potom"); !potom.empty()) {
    spi(100);
    std::fputs(potom.c_str(), stderr);
    std::fflush(stderr);
  }
  if (int64_t ms = cislo(rezim, "skonci_po_ms"); ms > 0) {
    std::thread([ms] {
      spi(ms);
      std::_Exit(3);
    }).detach();
  }
  const std::string zaznam = text(rezim, "zaznam");
  const bool smeti = ano(rezim, "smeti");

  std::string riadok;
  while (std::getline(std::cin, riadok)) {
    if (!zaznam.empty()) {
      std::ofstream(zaznam, std::ios::app) << riadok << "\n";
    }
    auto z = json::Parse(riadok);
    if (!z) continue;
    const int64_t id = cislo(*z, "id");
    const std::string op = text(*z, "op");
    auto args = clen(*z, "args");
    const std::string argsRaw = args ? std::string(args->Raw()) : std::string();
    if (smeti) napis("toto nie je json");

    if (op == "identify") {
      spi(cislo(rezim, "identify_cakaj_ms"));
      std::string vysledok;
      if (auto i = clen(rezim, "identify")) {
        vysledok = std::string(i->Raw());
      } else if (druh == "sluzba") {
        vysledok = R"({"sluzba":"test","verzia":"1.0","protokol":1,"port":18080})";
      } else {
        vysledok = R"({"cad":"TestCAD","verzia":"1.0","protokol":1})";
      }
      napis(odpoved(id, vysledok));
      if (ano(rezim, "dlhy_riadok")) napis(std::string(5 * 1024 * 1024, 'x'));
    } else if (op == "ping") {
      std::string v = std::string("{\"cad\":") + (ano(rezim, "ping_cad") ? "true" : "false");
      if (std::string s = text(rezim, "ping_subor"); !s.empty()) v += ",\"subor\":" + retazec(s);
      napis(odpoved(id, v + "}"));
    } else if ((op == "nastav" || op == "zdroj") && ano(rezim, "nastav_nepodporovane")) {
      napis("{\"id\":" + std::to_string(id) +
            R"(,"ok":false,"chyba":{"kod":"NEPODPOROVANA_OP","sprava":"nepodporované"}})");
    } else if (op == "echo" || op == "nastav" || op == "zdroj") {
      napis(odpoved(id, argsRaw));
    } else if (op == "spi") {
      const int64_t ms = args ? cislo(*args, "ms") : 0;
      std::thread([id, ms] {
        spi(ms);
        napis(odpoved(id, "\"prebudeny\""));
      }).detach();
    } else if (op == "ticho") {
    } else if (op == "pid") {
      napis(odpoved(id, std::to_string(zaklad::CisloProcesu())));
    } else if (op == "prostredie") {
      std::string v = "{";
      bool prvy = true;
      for (const char* k : {"GV_PLUGIN_ID", "GV_PLUGIN_KONFIG", "GV_VIEWER_URL", "GV_PLUGIN_ZDROJ"}) {
        if (!prvy) v += ",";
        prvy = false;
        v += retazec(k) + ":" + retazec(env(k));
      }
      napis(odpoved(id, v + "}"));
    } else if (op == "udalost") {
      napis("{\"udalost\":\"zmena\",\"data\":" + (argsRaw.empty() ? std::string("null") : argsRaw) + "}");
      napis(odpoved(id, ""));
    } else if (op == "davka") {
      const int64_t n = args ? cislo(*args, "n") : 0;
      for (int64_t i = 0; i < n; ++i) napis("{\"udalost\":\"davka\",\"data\":" + std::to_string(i) + "}");
      napis(odpoved(id, ""));
    } else if (op == "chyba") {
      std::string kod = args ? text(*args, "kod") : std::string();
      if (kod.empty()) kod = "CHYBA_CAD";
      napis("{\"id\":" + std::to_string(id) + R"(,"ok":false,"chyba":{"kod":)" + retazec(kod) +
            R"(,"sprava":"CAD odmietol","hresult":"0x80004005"}})");
    } else if (op == "okbez") {
      napis("{\"id\":" + std::to_string(id) + ",\"ok\":false}");
    } else if (op == "skonci") {
      std::_Exit(3);
    } else {
      napis("{\"id\":" + std::to_string(id) +
            R"(,"ok":false,"chyba":{"kod":"NEPODPOROVANA_OP","sprava":"neznáma operácia"}})");
    }
  }
  if (ano(rezim, "ignoruj_eof")) {
    for (;;) spi(1000);
  }
  return 0;
}
