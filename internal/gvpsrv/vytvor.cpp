// Creation of a new sidecar: built completely under a temporary name beside the final one,
// then renamed, so that a GVP name only ever carries a complete file.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "internal/gvpsrv/schema.hpp"
#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/uuid.hpp"

namespace gvpsrv {
namespace {

constexpr int kApplicationID = 1196444487;  // "GPKG"
constexpr int kUserVersion = 10300;         // GeoPackage 1.3.0

// A failure of the operating system with its error number, so that the caller can tell a
// folder it may not write to from every other failure.
class ChybaSystemu final : public zaklad::Error::Uzol {
 public:
  ChybaSystemu(std::string text, int cislo) : text_(std::move(text)), cislo_(cislo) {}
  std::string Text() const override { return text_; }
  int Cislo() const { return cislo_; }

 private:
  std::string text_;
  int cislo_;
};

bool jePristupOdmietnuty(const zaklad::Error& e) {
  const auto* s = zaklad::As<ChybaSystemu>(e);
  if (s == nullptr) return false;
  std::error_condition c = std::generic_category().default_error_condition(s->Cislo());
  return c == std::errc::permission_denied || c == std::errc::operation_not_permitted ||
         c == std::errc::read_only_file_system;
}

// SQLite reports a folder it may not write to only as "unable to open database file", and
// the error number it keeps is that of its read-only retry. Creating the empty file first
// gives the system's own answer; SQLite takes an empty file as a new database.
zaklad::Error zalozPrazdny(const std::string& path) {
  errno = 0;
  std::FILE* f = zaklad::OtvorStdio(path, "wb");
  if (f == nullptr) {
    int cislo = errno;
    return zaklad::MakeError<ChybaSystemu>(zaklad::Sprintf("open %s: %s", path, zaklad::TextChyby(cislo)), cislo);
  }
  if (std::fclose(f) != 0) {
    int cislo = errno;
    return zaklad::MakeError<ChybaSystemu>(zaklad::Sprintf("close %s: %s", path, zaklad::TextChyby(cislo)), cislo);
  }
  return {};
}

}  // namespace

zaklad::Vysledok<std::string> uuid4() {
  std::array<unsigned char, 16> b{};
  if (zaklad::Error e = zaklad::NahodneBajty(b)) return zaklad::Zle(e);
  return zaklad::UUID4(b);
}

std::string utcTeraz() {
  auto teraz = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto den = std::chrono::floor<std::chrono::days>(teraz);
  std::chrono::year_month_day d(den);
  std::chrono::hh_mm_ss cas(teraz - den);
  return zaklad::Sprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(d.year()),
                         static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), cas.hours().count(),
                         cas.minutes().count(), static_cast<long>(cas.seconds().count()));
}

zaklad::Error postavGvp(const std::string& path, std::string_view projektUUID, std::string_view nazov,
                        std::string_view gvpUUID) {
  if (zaklad::Error e = zalozPrazdny(path)) return e;
  auto db = otvorNaZapis(path);
  if (!db) return db.error();
  if (zaklad::Error e = db->Vykonaj(std::string(SchemaText()))) {
    return zaklad::Errorf("schéma sa nedá vykonať: %w", e);
  }
  if (zaklad::Error e = db->Vykonaj(zaklad::Sprintf("PRAGMA application_id = %d", kApplicationID))) return e;
  if (zaklad::Error e = db->Vykonaj(zaklad::Sprintf("PRAGMA user_version = %d", kUserVersion))) return e;

  const std::string verzia = SchemaVersion(), created = utcTeraz();
  const std::pair<std::string_view, std::string_view> riadky[] = {
      {"schema_version", verzia}, {"projekt_uuid", projektUUID}, {"gvp_uuid", gvpUUID},
      {"nazov", nazov},           {"created", created},
  };
  auto p = db->Priprav("INSERT INTO gv_meta(kluc, hodnota) VALUES (?, ?)");
  if (!p) return p.error();
  for (const auto& [k, v] : riadky) {
    p->Reset();
    p->Naviaz(1, k);
    p->Naviaz(2, v);
    if (zaklad::Error e = p->Vykonaj()) return e;
  }
  return {};
}

zaklad::Vysledok<OdpovedVytvor> Sluzba::Vytvor(std::string_view name, std::string_view nazov,
                                              std::string_view projektUUID) {
  if (!povolZapis_) return zaklad::Zle(chyba400("zápis nie je povolený"));
  auto meno = bezpecneMeno(name);
  if (!meno) return zaklad::Zle(meno.error());
  // The existence test, the build and the rename under one lock: of two requests for one
  // name the second finds the file.
  std::lock_guard lock(zamok(*meno));
  const std::string path = cesta(*meno);
  if (existuje(path)) return zaklad::Zle(ChybaExistuje(*meno));
  std::string zobrazene(nazov);
  if (zobrazene.empty()) zobrazene = meno->substr(0, meno->size() - 4);

  auto gvpUUID = uuid4();
  if (!gvpUUID) return zaklad::Zle(gvpUUID.error());

  auto novy = zaklad::NovySubor::Rezervuj(path, {});
  if (!novy) return zaklad::Zle(novy.error());
  if (zaklad::Error e = postavGvp(novy->DocasnaCesta(), projektUUID, zobrazene, *gvpUUID)) {
    if (jePristupOdmietnuty(e)) {
      return zaklad::Zle(chyba400("nedá sa písať do %s — presuň zákazku do vlastného priečinka", dir_));
    }
    return zaklad::Zle(e);
  }
  if (zaklad::Error e = novy->Dokonci()) return zaklad::Zle(e);
  overene_->Zabudni(path);
  return OdpovedVytvor{true, *meno, *gvpUUID, std::string(projektUUID)};
}

}  // namespace gvpsrv
