// The demo map service: a plugin of kind "sluzba" that draws its map itself and serves it
// on its own loopback port; the program's service proxy makes its "/wms" part of the
// viewer's origin.
//
//   GET /wms?REQUEST=GetMap&BBOX=minx,miny,maxx,maxy&WIDTH=256&HEIGHT=256[&LAYERS=podklad,siet]
//   GET /wms/nahlad.png      a picture of the demo job's surroundings
//   GET /wms                 what the service offers, as JSON
//
// The map is made up (fields, a river, roads, a 100 m grid) but continuous in the
// coordinates, so neighbouring requests fit together.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo/plugins/linka.hpp"
#include "demo/plugins/obrazok.hpp"
#include "internal/http/http.hpp"
#include "internal/http/server.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/text.hpp"

namespace json = zaklad::json;

namespace {

// The main thread opens the listener, runs the HTTP server on a second thread and then answers
// protocol lines until the input ends. The host learns the port from the reply to "identify". A
// map request goes from servuj to getMap, which checks the parameters, and on to kresli, which
// asks farba for the colour of each pixel and encodes the result. Drawing keeps nothing between
// requests, so the handler needs no lock.
constexpr const char* kManifest =
    R"({"protokol":1,"druh":"sluzba","id":"demo-mapa","nazov":"Demo mapa","cesty":["/wms"],)"
    R"("vrstvy":[{"id":"podklad","nazov":"Podklad"},{"id":"siet","nazov":"Sieť 100 m","max_m_px":5}]})";

// The largest picture drawn: requests are hostile until proven otherwise.
constexpr int kMaxStrana = 2048;

// Around the demo job's origin (S-JTSK).
constexpr double kStredX = -546300, kStredY = -1254800;

// Scatters a pair of cell numbers over 32 bits, the same pair giving the same value in every
// request. The arithmetic is unsigned, so negative cells and overflow wrap in a defined way.
uint32_t sum(int64_t a, int64_t b) {
  uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return static_cast<uint32_t>(h * 0xBF58476D1CE4E5B9ull >> 32);
}

uint32_t farba(double x, double y, bool podklad, bool siet, double mpx) {
  uint32_t c = 0xffffff;
  if (podklad) {
    // Fields of 200 m with a tint of their own.
    const uint32_t s = sum(static_cast<int64_t>(std::floor(x / 200)), static_cast<int64_t>(std::floor(y / 200)));
    // Green lies in 170 to 219 and red in 130 to 238, so neither spills into the next byte. For s
    // = 1000, g is 170 and red is 130 + 3 = 133, which gives 0x85aa70.
    const int g = 170 + static_cast<int>(s % 50);
    c = (static_cast<uint32_t>(g - 40 + (s >> 8) % 60) << 16) | (static_cast<uint32_t>(g) << 8) | 0x70;
    // A sine of 120 m either way, repeating about every 2200 m. Later tests paint over earlier
    // ones: river over field, road over river, grid over everything.
    const double rieka = kStredY + 120 * std::sin((x - kStredX) / 350);
    if (std::abs(y - rieka) < 18) c = 0x4a90d9;
    // The remainder is near 0 just past a road and near 500 just before the next, so both ends are
    // tested; together they make a road 10 m wide.
    const double cesta = std::fmod(std::abs(x - kStredX), 500);
    if (cesta < 5 || cesta > 495 || std::abs(y - kStredY - 60) < 4) c = 0x8c8c8c;
  }
  if (siet) {
    // A line is at least one metre and at least one pixel wide. At 4 m per pixel a 1 m line would
    // fall between most pixel centres and break up.
    const double w = std::max(1.0, mpx);
    if (std::fmod(std::abs(x), 100) < w || std::fmod(std::abs(y), 100) < w) c = 0x303030;
  }
  return c;
}

// Samples pixel centres, with row 0 at maxy. For a box of 0 to 256 on both axes at 256 pixels, the
// first pixel is x = 0.5, y = 255.5; the next box to the east starts at 256.5, so the step carries
// on across the seam.
std::string kresli(double minx, double miny, double maxx, double maxy, int sirka, int vyska, bool podklad,
                   bool siet) {
  demo::Obrazok o(sirka, vyska);
  const double dx = (maxx - minx) / sirka, dy = (maxy - miny) / vyska;
  for (int py = 0; py < vyska; ++py) {
    for (int px = 0; px < sirka; ++px) {
      o.Bod(px, py, farba(minx + (px + 0.5) * dx, maxy - (py + 0.5) * dy, podklad, siet, dx));
    }
  }
  return demo::Png(o);
}

bool rovnake(std::string_view a, std::string_view b) { return zaklad::MaleAscii(a) == zaklad::MaleAscii(b); }

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece.
std::vector<std::string> rozdel(const std::string& s, char oddelovac = ',') {
  std::vector<std::string> out;
  size_t od = 0;
  while (true) {
    const size_t k = s.find(oddelovac, od);
    out.push_back(s.substr(od, k - od));
    if (k == std::string::npos) return out;
    od = k + 1;
  }
}

// The whole text must be a number, so "12m" is refused; so are "inf" and "nan", which from_chars
// would accept.
std::optional<double> cislo(std::string_view s) {
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Query keys of WMS are case-insensitive.
std::string parameter(const http::Request& r, std::string_view kluc) {
  for (const auto& [k, v] : r.Query()) {
    if (rovnake(k, kluc) && !v.empty()) return v.front();
  }
  return {};
}

void chyba(http::ResponseWriter& w, int status, const std::string& sprava) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  (void)w.Write(sprava + "\n");
}

void png(http::ResponseWriter& w, const std::string& telo) {
  w.header().Set("Content-Type", "image/png");
  w.header().Set("Cache-Control", "no-cache");
  (void)w.Write(telo);
}

void getMap(http::ResponseWriter& w, const http::Request& r) {
  std::vector<double> b;
  for (std::string_view cast : rozdel(parameter(r, "BBOX"))) {
    if (auto d = cislo(cast)) b.push_back(*d);
  }
  // The strict comparisons also refuse a box with no width or height.
  if (b.size() != 4 || !(b[0] < b[2]) || !(b[1] < b[3])) {
    chyba(w, 400, "BBOX čaká minx,miny,maxx,maxy");
    return;
  }
  auto strana = [&](std::string_view k) {
    auto d = cislo(parameter(r, k));
    // Zero stands for a missing, unreadable or out-of-range size. The range is tested before the
    // cast, because converting a double that does not fit an int is undefined.
    return d && *d >= 1 && *d <= kMaxStrana ? static_cast<int>(*d) : 0;
  };
  const int sirka = strana("WIDTH"), vyska = strana("HEIGHT");
  if (sirka == 0 || vyska == 0) {
    chyba(w, 400, "WIDTH a HEIGHT čakajú 1 až " + std::to_string(kMaxStrana));
    return;
  }
  std::string vrstvy = parameter(r, "LAYERS");
  if (vrstvy.empty()) vrstvy = "podklad,siet";
  bool podklad = false, siet = false;
  // Order and repetition do not matter, as each name only sets a flag. "podklad," ends in an empty
  // name and is refused as an unknown layer.
  for (std::string_view v : rozdel(vrstvy)) {
    if (v == "podklad") podklad = true;
    else if (v == "siet") siet = true;
    else return chyba(w, 400, "neznáma vrstva " + std::string(v));
  }
  png(w, kresli(b[0], b[1], b[2], b[3], sirka, vyska, podklad, siet));
}

void servuj(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return chyba(w, 405, "len GET");
  if (r.path == "/wms/nahlad.png") {
    // 1200 by 800 m on 480 by 320 pixels is 2.5 m per pixel both ways, so nothing is stretched.
    return png(w, kresli(kStredX - 600, kStredY - 400, kStredX + 600, kStredY + 400, 480, 320, true, true));
  }
  if (r.path != "/wms") return chyba(w, 404, "neznáma cesta " + r.path);
  const std::string ziadost = parameter(r, "REQUEST");
  if (rovnake(ziadost, "GetMap")) return getMap(w, r);
  if (!ziadost.empty() && !rovnake(ziadost, "GetCapabilities")) {
    return chyba(w, 400, "neznáma požiadavka " + ziadost);
  }
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  (void)w.Write(R"({"sluzba":"Demo mapa","srs":"EPSG:5514","vrstvy":["podklad","siet"],"max_strana":)" +
                std::to_string(kMaxStrana) + "}");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--info") {
    std::cout << kManifest << "\n";
    return 0;
  }
  std::ios::sync_with_stdio(false);
  auto l = http::Listener::Listen("127.0.0.1", 0);
  if (!l) {
    std::cerr << "port sa nedá otvoriť: " << l.error().Text() << "\n";
    return 1;
  }
  // Read now, because the listener is moved into the server thread below.
  const int port = l->Port();
  http::HandlerFunc handler(servuj);
  http::Server server(handler);
  std::thread beh([&, l = std::move(*l)]() mutable { (void)server.Serve(std::move(l)); });

  std::string riadok;
  while (std::getline(std::cin, riadok)) {
    auto z = json::Parse(riadok);
    if (!z) continue;
    auto idv = z->Member("id");
    auto opv = z->Member("op");
    if (!idv || !opv) continue;
    const auto id = static_cast<int64_t>(idv->number());
    const std::string op(opv->text());
    if (op == "identify") {
      demo::Odpovedz(id, R"({"sluzba":"Demo mapa","verzia":"1.0","protokol":1,"port":)" + std::to_string(port) + "}");
    } else if (op == "ping") {
      demo::Odpovedz(id, R"({"cad":false,"ok":true})");
    } else if (op == "nastav" || op == "zdroj") {
      demo::Odpovedz(id, "");
    } else {
      demo::Odmietni(id, "NEPODPOROVANA_OP", "neznáma operácia " + op);
    }
  }
  // The end of input is the host's request to stop.
  server.Close();
  // The thread holds server by reference, so it must end before main's locals are destroyed.
  beh.join();
  return 0;
}
