// Viewer application containers: recognition, ranking and search.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "internal/gvcread/container.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/viewsrv/manifest.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"
#include "internal/zaklad/json.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
namespace json = zaklad::json;

// What recognising one file may extract: "_build.json" and "zostava.json" are a few
// hundred bytes, and a candidate is only looked at here, not loaded.
constexpr int64_t kNajviacPopisu = int64_t{16} << 20;

std::string StareIdEdicie(std::string id) {
  if (id == "plny") return "full";
  if (id == "klient") return "pro";
  if (id == "zaklad") return "viewer";
  return id;
}

int rankEdicie(std::string_view e) {
  if (e == "full") return 3;
  if (e == "pro") return 2;
  if (e == "viewer") return 1;
  return 0;
}

// Shell-style match where only "*" is special.
bool Zhoda(std::string_view vzor, std::string_view text) {
  size_t v = 0, t = 0, hviezda = std::string_view::npos, odkial = 0;
  while (t < text.size()) {
    if (v < vzor.size() && vzor[v] == '*') {
      hviezda = v++;
      odkial = t;
    } else if (v < vzor.size() && vzor[v] == text[t]) {
      ++v;
      ++t;
    } else if (hviezda != std::string_view::npos) {
      v = hviezda + 1;
      t = ++odkial;
    } else {
      return false;
    }
  }
  while (v < vzor.size() && vzor[v] == '*') ++v;
  return v == vzor.size();
}

}  // namespace

bool menoKandidata(std::string_view meno) {
  std::string m = zaklad::MaleAscii(meno);
  for (std::string_view vzor : {"grevanor3d_*.gvc", "gv_viewer.gvc", "viewer-*.gvc"}) {
    if (Zhoda(vzor, m)) return true;
  }
  return false;
}

Aplikacia RozpoznajAplikaciu(const std::string& path) {
  auto c = gvcread::Open(path);
  if (!c) return {};
  Aplikacia a;
  a.Cesta = path;
  gvcread::Rozpocet rozpocet(kNajviacPopisu);
  for (const auto& row : c->Rows) {
    if (row.Cesta == "_build.json") {
      auto obsah = c->GetFile(row, rozpocet);
      if (!obsah) continue;
      auto b = DekodujBuild(BezBOM(*obsah));
      if (b && ParsujCislo(b->cislo)) {
        a.Cislo = b->cislo;
        a.Variant = b->variant;
      }
    } else if (row.Cesta == "zostava.json") {
      auto obsah = c->GetFile(row, rozpocet);
      if (!obsah) continue;
      if (auto z = DekodujZostavu(BezBOM(*obsah))) a.Edicia = StareIdEdicie(z->id);
    } else if (row.Cesta == "index.html") {
      a.jeAplikacia = true;
    }
  }
  if (!a.jeAplikacia) return {};
  return a;
}

std::optional<std::array<int64_t, 3>> ParsujCislo(std::string_view text) {
  std::string_view t = zaklad::OrezMedzery(text);
  std::array<int64_t, 3> casti{};
  for (int i = 0; i < 3; ++i) {
    size_t bodka = t.find('.');
    std::string_view cast = i < 2 ? t.substr(0, bodka) : t;
    if (i < 2 && bodka == std::string_view::npos) return std::nullopt;
    if (cast.empty() || (cast.size() > 1 && cast[0] == '0')) return std::nullopt;
    if (!std::all_of(cast.begin(), cast.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto r = std::from_chars(cast.data(), cast.data() + cast.size(), casti[i]);
    if (r.ec != std::errc() || r.ptr != cast.data() + cast.size()) return std::nullopt;
    if (i < 2) t.remove_prefix(bodka + 1);
  }
  if (casti[1] < 1 || casti[1] > 53) return std::nullopt;
  return casti;
}

int PorovnajCisla(std::string_view a, std::string_view b) {
  auto x = ParsujCislo(a), y = ParsujCislo(b);
  if (!x && !y) return 0;
  if (!x) return -1;
  if (!y) return 1;
  for (int i = 0; i < 3; ++i) {
    if ((*x)[i] != (*y)[i]) return (*x)[i] < (*y)[i] ? -1 : 1;
  }
  return 0;
}

bool lepsia(const Aplikacia& a, const Aplikacia& b) {
  if (int c = PorovnajCisla(a.Cislo, b.Cislo); c != 0) return c > 0;
  bool devA = a.Variant == "dev", devB = b.Variant == "dev";
  if (devA != devB) return devA;
  if (int ra = rankEdicie(a.Edicia), rb = rankEdicie(b.Edicia); ra != rb) return ra > rb;
  return zaklad::PoslednyPrvok(a.Cesta) < zaklad::PoslednyPrvok(b.Cesta);
}

std::vector<Aplikacia> NajdiAplikacie(const std::vector<std::string>& adresare) {
  std::vector<Aplikacia> najdene;
  for (const std::string& dir : adresare) {
    std::vector<std::string> mena;
    std::error_code ec;
    for (fs::directory_iterator it(zaklad::CestaZTextu(dir), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ec2;
      if (it->is_directory(ec2)) continue;
      std::string meno = zaklad::TextCesty(it->path().filename());
      if (menoKandidata(meno)) mena.push_back(std::move(meno));
    }
    std::sort(mena.begin(), mena.end());
    for (const std::string& meno : mena) {
      Aplikacia a = RozpoznajAplikaciu(zaklad::SpojCestu(dir, meno));
      if (a.jeAplikacia) najdene.push_back(std::move(a));
    }
  }
  std::stable_sort(najdene.begin(), najdene.end(), lepsia);
  return najdene;
}

}  // namespace viewsrv
