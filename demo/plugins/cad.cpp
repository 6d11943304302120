// The demo CAD adapter: a plugin of kind "cad" that plays a CAD program with one drawing
// open. It answers the core operations and "vyber", and now and then pushes the event
// "vyber" as if the user had picked something in the drawing; "flyTo" pushes "kamera".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/plugins/linka.hpp"
#include "internal/zaklad/json.hpp"

namespace json = zaklad::json;

namespace {

// Two threads share the state below under mu. The main thread reads one JSON request per line from
// standard input and answers it; the second sleeps on cv and pushes a new selection whenever the
// interval runs out. Requests that change the selection or the interval write the same state. When
// the input ends, main sets koniec, wakes the thread and joins it. With --info the program prints
// its manifest and starts no thread.
constexpr const char* kManifest =
    R"({"protokol":1,"druh":"cad","id":"demo-cad","nazov":"Demo CAD","cad":"DemoCAD","verzie":["2026"],)"
    R"("jadro":["ping","identify","getActiveFile","flyTo","getSelection"],"schopnosti":["vyber"],)"
    R"j("konfiguracia":[{"kluc":"interval_s","typ":"cislo","nazov":"Udalosť každých (s)","default":8,"min":1,"max":3600}]})j";

constexpr const char* kSubor = "C:\\Projekty\\Trnava_Hlavna.dwg";
const std::vector<std::string> kObjekty = {"stena-12", "okno-3", "dvere-7", "strecha-1", "schody-2"};

std::mutex mu;
std::condition_variable cv;
bool koniec = false;
bool novyInterval = false;
// Starts at the manifest's default of 8; the "nastav" branch keeps it within the manifest's 1 to
// 3600.
int64_t intervalS = 8;
std::vector<std::string> vyber = {"stena-12"};
int64_t tah = 0;

std::string zoznam(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + demo::Retazec(v[i]);
  return s + "]";
}

// Takes mu itself, and the mutex is not recursive, so a caller must have released it first.
std::string vyberJson() {
  std::lock_guard l(mu);
  return R"({"subor":)" + demo::Retazec(kSubor) + R"(,"objekty":)" + zoznam(vyber) + "}";
}

// The made-up user: every interval another selection.
void pouzivatel() {
  std::unique_lock l(mu);
  while (!koniec) {
    // A new interval counts from when it is set, not from the end of the old one.
    if (cv.wait_for(l, std::chrono::seconds(intervalS), [] { return koniec || novyInterval; })) {
      if (koniec) return;
      novyInterval = false;
      continue;
    }
    ++tah;
    // With tah at 3 the selection is "strecha-1" plus, from (3 + 2) % 5 = 0, "stena-12". The
    // offset of 2 among five objects never picks the same one twice.
    vyber = {kObjekty[tah % kObjekty.size()]};
    if (tah % 3 == 0) vyber.push_back(kObjekty[(tah + 2) % kObjekty.size()]);
    // vyberJson locks mu again, so it must be free here. A "nastav" arriving meanwhile is not
    // lost: novyInterval stays set and the next wait_for tests it before sleeping.
    l.unlock();
    demo::Posli("vyber", vyberJson());
    l.lock();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--info") {
    std::cout << kManifest << "\n";
    return 0;
  }
  std::ios::sync_with_stdio(false);
  std::thread udalosti(pouzivatel);

  std::string riadok;
  while (std::getline(std::cin, riadok)) {
    auto z = json::Parse(riadok);
    if (!z) continue;
    auto idv = z->Member("id");
    auto opv = z->Member("op");
    // A line that does not parse, or has no id or op, gets no reply, as there is no request to tie
    // one to.
    if (!idv || !opv) continue;
    const auto id = static_cast<int64_t>(idv->number());
    const std::string op(opv->text());
    auto args = z->Member("args");
    if (op == "identify") {
      demo::Odpovedz(id, R"({"cad":"DemoCAD","verzia":"2026.1","protokol":1})");
    } else if (op == "ping") {
      demo::Odpovedz(id, R"({"cad":true,"subor":)" + demo::Retazec(kSubor) + "}");
    } else if (op == "getActiveFile") {
      demo::Odpovedz(id, R"({"subor":)" + demo::Retazec(kSubor) + "}");
    } else if (op == "getSelection") {
      demo::Odpovedz(id, vyberJson());
    } else if (op == "flyTo") {
      // {"x":…, "y":…, "z":…}: every coordinate a number.
      bool dobre = args && args->typ() == json::Value::Typ::Object;
      for (const char* k : {"x", "y", "z"}) {
        auto v = dobre ? args->Member(k) : std::nullopt;
        dobre = dobre && v && v->typ() == json::Value::Typ::Number;
      }
      if (!dobre) {
        demo::Odmietni(id, "ZLE_ARGUMENTY", "flyTo čaká {\"x\": číslo, \"y\": číslo, \"z\": číslo}");
        continue;
      }
      demo::Odpovedz(id, R"({"ok":true})");
      demo::Posli("kamera", std::string(args->Raw()));
    } else if (op == "vyber") {
      // {"objekty": ["id", …]}
      auto o = args ? args->Member("objekty") : std::nullopt;
      std::vector<std::string> novy;
      bool dobre = o && o->typ() == json::Value::Typ::Array && o->Size() <= 1000;
      // Names are gathered in a local list first, so one item that is not a string leaves the old
      // selection untouched. An empty array passes and clears the selection.
      for (size_t i = 0; dobre && i < o->Size(); ++i) {
        auto p = o->At(i);
        dobre = p.typ() == json::Value::Typ::String;
        if (dobre) novy.emplace_back(p.text());
      }
      if (!dobre) {
        demo::Odmietni(id, "ZLE_ARGUMENTY", "vyber čaká {\"objekty\": [text, …]} (najviac 1000)");
        continue;
      }
      {
        std::lock_guard l(mu);
        vyber = std::move(novy);
      }
      demo::Odpovedz(id, vyberJson());
      demo::Posli("vyber", vyberJson());
    } else if (op == "nastav") {
      auto i = args ? args->Member("interval_s") : std::nullopt;
      // An interval that is missing, not a number or out of range leaves the old one in force, and
      // the reply is the same. A fraction is cut: 2.7 becomes 2.
      if (i && i->typ() == json::Value::Typ::Number && i->number() >= 1 && i->number() <= 3600) {
        std::lock_guard l(mu);
        intervalS = static_cast<int64_t>(i->number());
        novyInterval = true;
      }
      cv.notify_all();
      demo::Odpovedz(id, "");
    } else if (op == "zdroj") {
      demo::Odpovedz(id, "");
    } else {
      demo::Odmietni(id, "NEPODPOROVANA_OP", "neznáma operácia " + op);
    }
  }
  {
    std::lock_guard l(mu);
    // Set under mu so that the change cannot fall between the thread's test of koniec and its
    // going to sleep, where the notify would be missed.
    koniec = true;
  }
  cv.notify_all();
  udalosti.join();
  return 0;
}
