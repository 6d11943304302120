/*
 * Decodes the two manifest records along one path: DvaTexty parses the text and picks two named
 * members, which the callers move into their struct. The decoders do not strip a byte-order mark
 * themselves, so callers pass the text through BezBOM first.
 */
#include "internal/viewsrv/manifest.hpp"

#include "internal/zaklad/json.hpp"

namespace viewsrv {
namespace {

namespace json = zaklad::json;

// Two text members of a record, decoded as a record is: a member of another type fails.
std::optional<std::pair<std::string, std::string>> DvaTexty(std::string_view text, std::string_view a,
                                                               std::string_view b) {
  auto v = json::Parse(text);
  if (!v) return std::nullopt;
  // A JSON null counts as an empty record and gives two empty texts, while an array or a number is
  // a failure.
  if (v->IsNull()) return std::pair<std::string, std::string>{};
  if (v->typ() != json::Value::Typ::Object) return std::nullopt;
  auto polia = json::MatchFields(*v, {a, b});
  auto x = json::String(polia[0]);
  auto y = json::String(polia[1]);
  if (!x || !y) return std::nullopt;
  return std::pair{std::move(*x), std::move(*y)};
}

}  // namespace

std::string_view BezBOM(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

std::optional<Build> DekodujBuild(std::string_view text) {
  auto p = DvaTexty(text, "cislo", "variant");
  if (!p) return std::nullopt;
  return Build{std::move(p->first), std::move(p->second)};
}

std::optional<Zostava> DekodujZostavu(std::string_view text) {
  auto p = DvaTexty(text, "id", "nazov");
  if (!p) return std::nullopt;
  return Zostava{std::move(p->first), std::move(p->second)};
}

}  // namespace viewsrv
