// One namespace of payload paths over the containers (parts) of one job.
//
// A View is built once by OpenView and never changed, so it may be read from any number
// of threads. It holds no open files: every GetFile opens the owning part's file.
// Where several parts carry the same path, the part that comes last in the order of
// Containers() (ascending full path) wins; within one part, the row with the higher id.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/gvcread/container.hpp"

namespace gvcread {

class View {
 public:
  // A view of these containers, in this order.
  explicit View(std::vector<Container> containers);

  const std::vector<Container>& Containers() const { return containers_; }

  // The payload of the winning row for path (exact, case-sensitive), with every check
  // of Container::GetFile; "zdroj neexistuje: PATH" (ErrSourceNotFound) when no part
  // has it.
  zaklad::Vysledok<std::string> GetFile(std::string_view path) const;
  // The same within a memory budget shared with other extractions.
  zaklad::Vysledok<std::string> GetFile(std::string_view path, Rozpocet& rozpocet) const;
  // The winning rows whose paths begin with prefix, in ascending byte order of path.
  std::vector<gvc::Row> Rows(std::string_view prefix) const;
  // The winning row for path, or nullopt.
  std::optional<gvc::Row> Najdi(std::string_view path) const;

  // Any part is georeferenced.
  bool HasGeo() const;
  // The value of key in the first part (in order) that has it.
  std::optional<std::string> Meta(std::string_view key) const;
  // The project UUID of the parts (the first part's; whole-job views join only parts
  // that share it).
  std::string ProjektUUID() const;

 private:
  struct SourcedRow {
    gvc::Row row;
    size_t container;  // index into containers_
  };

  std::vector<Container> containers_;
  // Sorted by path in byte order, which is also the order Rows returns.
  std::map<std::string, SourcedRow, std::less<>> by_path_;
};

struct OtvorenyView {
  View view;
  // One text per file that was skipped: "NAME: error".
  std::vector<std::string> varovania;
};

// Opens the container at path. With cela_zakazka, also every other file in the same
// folder whose name ends in ".gvc" (any case) and whose header carries the same project
// UUID; files that cannot be read are skipped with a warning, files of other jobs
// silently. The given container always takes its place in the order, even when its
// name does not end in ".gvc". The error is that of opening path itself, or of listing
// its folder.
zaklad::Vysledok<OtvorenyView> OpenView(const std::string& path, bool cela_zakazka);

}  // namespace gvcread
