// The small JSON files an application container describes itself with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viewsrv {

// The text without a leading UTF-8 byte-order mark.
std::string_view BezBOM(std::string_view s);

// _build.json: the version number and the build variant.
struct Build {
  std::string cislo;
  std::string variant;
};
std::optional<Build> DekodujBuild(std::string_view json);

// zostava.json: the edition and the product name.
struct Zostava {
  std::string id;
  std::string nazov;
};
std::optional<Zostava> DekodujZostavu(std::string_view json);

}  // namespace viewsrv
