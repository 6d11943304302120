// Loading a viewer application into memory: every payload extracted (in parallel, with
// the error the catalogue order gives), then installed as a whole under the lock. What
// one application may occupy in memory is bounded as a whole (gvcread::kRozpocetAplikacie),
// so a small file that declares or expands to huge payloads fails instead of taking the
// machine's memory.
#include <filesystem>
#include <mutex>

#include "internal/gvcread/container.hpp"
#include "internal/gvcread/paralelne.hpp"
#include "internal/gvcread/reader_at.hpp"
#include "internal/gvcread/view.hpp"
#include "internal/viewsrv/manifest.hpp"
#include "internal/viewsrv/viewer.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Nothing in this object changes before the last step of prijmi, so on any error the viewer
// installed earlier stays in use.
zaklad::Error Viewer::Nacitaj(const gvcread::ReaderAt& reader, int64_t size, const std::string& name) {
  auto c = gvcread::OpenReaderAt(reader, size);
  if (!c) return zaklad::Errorf("viewer kontajner %s: %w", name, c.error());
  // One budget is shared by all payloads of the container, so many middling files are bounded just
  // as one huge file is.
  gvcread::Rozpocet rozpocet(gvcread::kRozpocetAplikacie);
  auto payloady = gvcread::ExtrahujVsetky(*c, c->Rows, rozpocet);
  if (!payloady) {
    // The error's index refers to the rows handed to the extraction, which is how the message
    // names the failing file.
    return zaklad::Errorf("viewer kontajner %s, %s: %w", name, c->Rows[payloady.error().index].Cesta,
                          payloady.error().chyba);
  }
  ViewerSubory subory;
  // When a path occurs twice in the catalogue, the later row wins.
  for (size_t i = 0; i < c->Rows.size(); ++i) subory.insert_or_assign(c->Rows[i].Cesta, std::move((*payloady)[i]));
  return prijmi(std::move(subory), name);
}

// Looks only at the first part of the first project. False means there is no viewer to load (no
// project, no part or no "_viewer/" row); an error means that one was expected but could not be
// opened, extracted or installed.
zaklad::Vysledok<bool> Viewer::NacitajZoZakazky(const Zakazky& zakazky) {
  const auto& projekty = zakazky.Projekty();
  if (projekty.empty() || projekty.front().Casti.empty()) return false;
  const std::string& cast = projekty.front().Casti.front();
  auto v = gvcread::OpenView(zaklad::SpojCestu(zakazky.Adresar(), cast), true);
  if (!v) return zaklad::Zle(zaklad::Errorf("%s: %w", cast, v.error()));
  std::vector<gvc::Row> riadky = v->view.Rows("_viewer/");
  if (riadky.empty()) return false;
  gvcread::Rozpocet rozpocet(gvcread::kRozpocetAplikacie);
  auto payloady = gvcread::ExtrahujVsetky(v->view, riadky, rozpocet);
  if (!payloady) {
    return zaklad::Zle(zaklad::Errorf("%s, %s: %w", cast, riadky[payloady.error().index].Cesta,
                                      payloady.error().chyba));
  }
  ViewerSubory subory;
  for (size_t i = 0; i < riadky.size(); ++i) {
    // The prefix is cut off so that "_viewer/index.html" becomes "index.html", the key prijmi
    // insists on.
    subory.insert_or_assign(riadky[i].Cesta.substr(std::string_view("_viewer/").size()), std::move((*payloady)[i]));
  }
  if (zaklad::Error e = prijmi(std::move(subory), cast)) return zaklad::Zle(e);
  return true;
}

// Takes over the extracted files, builds the complete new set in local variables and swaps it in
// at the end. A missing index.html is the only refusal; an unreadable manifest merely leaves the
// version or product name empty.
zaklad::Error Viewer::prijmi(ViewerSubory subory, const std::string& name) {
  if (!subory.contains("index.html")) return zaklad::Errorf("viewer kontajner %s neobsahuje index.html", name);
  std::string verzia, produkt;
  if (auto it = subory.find("_build.json"); it != subory.end()) {
    // For example, cislo "1.2.3" with variant "dev" gives "1.2.3 · dev". An empty cislo leaves
    // verzia empty, which lets _verzia.txt supply it below.
    if (auto b = DekodujBuild(BezBOM(it->second)); b && !b->cislo.empty()) {
      verzia = b->cislo;
      if (b->variant == "dev") verzia += " · dev";
    }
  }
  if (auto it = subory.find("_verzia.txt"); it != subory.end() && verzia.empty()) {
    verzia = std::string(zaklad::OrezMedzery(BezBOM(it->second)));
  }
  if (auto it = subory.find("zostava.json"); it != subory.end()) {
    if (auto z = DekodujZostavu(BezBOM(it->second))) produkt = std::string(zaklad::OrezMedzery(z->nazov));
  }

  auto nove = std::make_shared<Subory>();
  std::vector<std::string_view> velke;
  int64_t od = 0;
  for (const auto& [cesta, bajty] : subory) {
    if (bajty.size() < kVelkySuborViewera) continue;
    // The offset is where this file will start once the views are laid end to end, so velke must
    // be filled in the same order. Two large files of 300000 and 500000 bytes get {0, 300000} and
    // {300000, 500000}. The views point into subory, which must stay unchanged until the memory
    // file is made.
    nove->velke.emplace(cesta, Subory::Usek{od, static_cast<int64_t>(bajty.size())});
    velke.push_back(bajty);
    od += static_cast<int64_t>(bajty.size());
  }
  if (!velke.empty()) {
    // Without a memory file every file stays in memory: slower to send, served all the same.
    if (auto pamat = zaklad::Subor::VPamati("grevanor3d-viewer", velke)) {
      nove->pamat.emplace(std::move(*pamat));
    } else {
      // With no entries left here, the loop below puts every file into male.
      nove->velke.clear();
    }
  }
  // The large files' bytes go with subory: the memory file holds them now.
  for (auto& [cesta, bajty] : subory) {
    if (!nove->velke.contains(cesta)) nove->male.emplace(cesta, std::move(bajty));
  }
  // The lock covers just the assignments, so anyone reading under mu_ sees files, version and
  // product name of the same application, and never waits for the extraction.
  std::unique_lock lock(mu_);
  subory_ = std::move(nove);
  verzia_ = std::move(verzia);
  produkt_ = std::move(produkt);
  return {};
}

zaklad::Error Viewer::nacitajSubor(const gvcread::CitacSuboru& subor, const std::string& meno) {
  auto velkost = subor.Size();
  if (!velkost) return velkost.error();
  // Nacitaj locks mu_ itself inside prijmi, so the lock here is taken only after it returns. The
  // application name changes only after a successful load.
  if (zaklad::Error e = Nacitaj(subor, *velkost, meno)) return e;
  std::unique_lock lock(mu_);
  aplikacia_ = meno;
  return {};
}

zaklad::Error Viewer::NacitajZoSuboru(const std::string& path) {
  const std::string meno(zaklad::PoslednyPrvok(path));
  auto subor = gvcread::CitacSuboru::Otvor(path);
  if (!subor) return zaklad::Errorf("%s sa nedá otvoriť: %w", meno, subor.error());
  return nacitajSubor(*subor, meno);
}

zaklad::Error Viewer::NacitajNovy(const std::string& path) {
  auto subor = gvcread::CitacSuboru::Otvor(path);
  // The open error is returned bare here, whereas NacitajZoSuboru puts the file name in front of
  // it.
  if (!subor) return subor.error();
  return nacitajSubor(*subor, std::string(zaklad::PoslednyPrvok(path)));
}

}  // namespace viewsrv
