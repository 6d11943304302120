/*
 * Keeps header fields as a flat list of pairs and finds them by linear scan. Keys are stored in
 * canonical form, so JeKluc only has to compare the sought key with them letter by letter,
 * building no string. Reset hands the used pairs to rezerva_, and Add takes them from there before
 * it makes new ones.
 */
#include <algorithm>

#include "internal/http/http.hpp"
#include "internal/http/token.hpp"

namespace http {
namespace {

// Whether stored (a key in canonical form) is what CanonicalKey(key) gives, without
// building that string.
bool JeKluc(std::string_view ulozeny, std::string_view key) {
  if (ulozeny.size() != key.size()) return false;
  // A key that is not a token has no canonical form, so only the same bytes match.
  if (!detail::JeToken(key)) return ulozeny == key;
  bool velke = true;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (velke && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!velke && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != ulozeny[i]) return false;
    // The letter after a hyphen is upper case, the others lower: x-my-HEADER matches X-My-Header.
    velke = c == '-';
  }
  return true;
}

}  // namespace

std::string CanonicalKey(std::string_view key) {
  std::string s(key);
  detail::Kanonizuj(s);
  return s;
}

std::string Header::Get(std::string_view key) const {
  for (const auto& [k, v] : polia_) {
    if (JeKluc(k, key)) return v;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : polia_) {
    if (JeKluc(k, key)) out.push_back(v);
  }
  return out;
}

bool Header::Has(std::string_view key) const {
  return std::any_of(polia_.begin(), polia_.end(), [&](const auto& p) { return JeKluc(p.first, key); });
}

void Header::Set(std::string_view key, std::string_view value) {
  auto it = std::find_if(polia_.begin(), polia_.end(), [&](const auto& p) { return JeKluc(p.first, key); });
  if (it == polia_.end()) {
    Add(key, value);
    return;
  }
  it->second.assign(value);
  // The first match keeps its place and gets the new value; later fields with the same key go, so
  // exactly one is left.
  auto dalsie = std::remove_if(it + 1, polia_.end(), [&](const auto& p) { return JeKluc(p.first, key); });
  polia_.erase(dalsie, polia_.end());
}

void Header::Add(std::string_view key, std::string_view value) {
  if (rezerva_.empty()) {
    polia_.emplace_back(CanonicalKey(key), std::string(value));
    return;
  }
  auto& p = polia_.emplace_back(std::move(rezerva_.back()));
  rezerva_.pop_back();
  // assign writes over the old text and can reuse the capacity the string kept from an earlier
  // field.
  p.first.assign(key);
  detail::Kanonizuj(p.first);
  p.second.assign(value);
}

void Header::Del(std::string_view key) {
  polia_.erase(std::remove_if(polia_.begin(), polia_.end(), [&](const auto& p) { return JeKluc(p.first, key); }),
               polia_.end());
}

void Header::Reset() {
  for (auto& p : polia_) rezerva_.push_back(std::move(p));
  polia_.clear();
}

}  // namespace http
