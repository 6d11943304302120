/*
 * Gathers the containers of one job and answers path lookups across them. OpenView opens the given
 * file, lists its folder when the whole job is wanted, keeps the files with the same project UUID
 * in path order and passes them to View. The View constructor indexes the rows by path, and each
 * lookup goes through that index to the container that owns the row. Index entries refer to
 * containers by position, so containers_ must keep its order once the index is built.
 */
#include "internal/gvcread/view.hpp"

#include <algorithm>
#include <filesystem>

#include "internal/gvc/chyby.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcread {

namespace fs = std::filesystem;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

View::View(std::vector<Container> containers) : containers_(std::move(containers)) {
  for (size_t i = 0; i < containers_.size(); ++i) {
    // A later insert replaces an earlier one, so the iteration order alone decides which row wins
    // a shared path.
    for (const gvc::Row& row : containers_[i].Rows) by_path_.insert_or_assign(row.Cesta, SourcedRow{row, i});
  }
}

Vysledok<std::string> View::GetFile(std::string_view path) const {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return Zle(Errorf("%w: %s", gvc::ErrSourceNotFound, path));
  return containers_[it->second.container].GetFile(it->second.row);
}

Vysledok<std::string> View::GetFile(std::string_view path, Rozpocet& rozpocet) const {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return Zle(Errorf("%w: %s", gvc::ErrSourceNotFound, path));
  return containers_[it->second.container].GetFile(it->second.row, rozpocet);
}

std::vector<gvc::Row> View::Rows(std::string_view prefix) const {
  std::vector<gvc::Row> out;
  // In byte order, paths with a common prefix lie next to each other, so the scan starts at the
  // first candidate and stops at the first mismatch. An empty prefix yields every row.
  for (auto it = by_path_.lower_bound(prefix); it != by_path_.end() && it->first.starts_with(prefix); ++it) {
    out.push_back(it->second.row);
  }
  return out;
}

std::optional<gvc::Row> View::Najdi(std::string_view path) const {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second.row;
}

bool View::HasGeo() const {
  return std::any_of(containers_.begin(), containers_.end(), [](const Container& c) { return c.HasGeo; });
}

std::optional<std::string> View::Meta(std::string_view key) const {
  for (const Container& c : containers_) {
    if (auto it = c.Meta.find(std::string(key)); it != c.Meta.end()) return it->second;
  }
  return std::nullopt;
}

std::string View::ProjektUUID() const { return containers_.empty() ? std::string() : containers_[0].Header.ProjektUUID; }

namespace {

bool KonciNaGvc(const std::string& meno) {
  if (meno.size() < 4) return false;
  std::string koniec = meno.substr(meno.size() - 4);
  std::transform(koniec.begin(), koniec.end(), koniec.begin(), [](unsigned char c) { return std::tolower(c); });
  return koniec == ".gvc";
}

// The cleaned full paths of the ".gvc" files in dir, sorted by bytes.
Vysledok<std::vector<std::string>> ZoznamCasti(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A failed increment also moves the iterator to the end, so ec has to be looked at after the
  // loop to tell a broken listing from a finished one.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // With its own error code, a failed type check does not end the listing. The entry then counts
    // as no directory and stays a candidate.
    std::error_code ec_typ;
    if (it->is_directory(ec_typ)) continue;
    std::string meno = zaklad::TextCesty(it->path().filename());
    // Normalised the same way as vlastna in OpenView, because the two are compared as text:
    // "./a.gvc" becomes "a.gvc".
    if (KonciNaGvc(meno)) out.push_back(zaklad::TextCesty((dir / it->path().filename()).lexically_normal()));
  }
  if (ec) return Zle(Errorf("open %s: %s", zaklad::TextCesty(dir), zaklad::TextChyby(ec.value())));
  return out;
}

}  // namespace

Vysledok<OtvorenyView> OpenView(const std::string& path, bool cela_zakazka) {
  auto prva = Open(path);
  if (!prva) return Zle(prva.error());
  if (!cela_zakazka) {
    std::vector<Container> jedna;
    jedna.push_back(std::move(*prva));
    return OtvorenyView{View(std::move(jedna)), {}};
  }

  const std::string vlastna = zaklad::TextCesty(zaklad::CestaZTextu(path).lexically_normal());
  fs::path dir = zaklad::CestaZTextu(vlastna).parent_path();
  // A bare file name such as "a.gvc" has an empty parent path, which could not be listed.
  if (dir.empty()) dir = ".";
  auto zoznam = ZoznamCasti(dir);
  if (!zoznam) return Zle(zoznam.error());
  if (std::find(zoznam->begin(), zoznam->end(), vlastna) == zoznam->end()) zoznam->push_back(vlastna);
  // Sorted only after vlastna has been added, so the given file gets its place by name; this order
  // decides which part wins.
  std::sort(zoznam->begin(), zoznam->end());

  // Copied out because *prva is moved from inside the loop, while later files are still compared
  // with this UUID.
  const std::string uuid = prva->Header.ProjektUUID;
  std::vector<Container> casti;
  std::vector<std::string> varovania;
  for (const std::string& cesta : *zoznam) {
    if (cesta == vlastna) {
      casti.push_back(std::move(*prva));
      continue;
    }
    const std::string meno = zaklad::TextCesty(zaklad::CestaZTextu(cesta).filename());
    // The UUID is compared before Open, so a file of another job with a damaged catalogue gives no
    // warning.
    auto ina = ReadProjektUUID(cesta);
    if (!ina) {
      varovania.push_back(zaklad::Sprintf("%s: %v", meno, ina.error()));
      continue;
    }
    if (*ina != uuid) continue;
    auto c = Open(cesta);
    if (!c) {
      varovania.push_back(zaklad::Sprintf("%s: %v", meno, c.error()));
      continue;
    }
    casti.push_back(std::move(*c));
  }
  return OtvorenyView{View(std::move(casti)), std::move(varovania)};
}

}  // namespace gvcread
