/*
 * Turns reads from memory and from an open file into one contract: a buffer filled completely, or
 * an error, with a short read reported as ErrEOF even though part of the buffer may have been
 * written.
 */
#include "internal/gvcread/reader_at.hpp"

#include <cstring>

namespace gvcread {

zaklad::Error CitacPamate::ReadAt(std::span<char> buf, int64_t off) const {
  if (off < 0) return zaklad::Error::New("negative offset");
  // Must come before the subtraction below, which would wrap for an offset past the end. An empty
  // buffer succeeds at any offset that is not negative.
  if (static_cast<uint64_t>(off) >= data_.size()) return buf.empty() ? zaklad::Error{} : ErrEOF;
  size_t zvysok = data_.size() - static_cast<size_t>(off);
  size_t n = buf.size() < zvysok ? buf.size() : zvysok;
  if (n) std::memcpy(buf.data(), data_.data() + off, n);
  return n == buf.size() ? zaklad::Error{} : ErrEOF;
}

zaklad::Vysledok<CitacSuboru> CitacSuboru::Otvor(const std::string& cesta) {
  auto s = zaklad::Subor::Otvor(cesta, zaklad::DruhSuboru::SuborAleboPriecinok);
  if (!s) return zaklad::Zle(s.error());
  return CitacSuboru(std::move(*s));
}

zaklad::Error CitacSuboru::ReadAt(std::span<char> buf, int64_t off) const {
  auto n = subor_.CitajNa(buf, off);
  if (!n) return n.error();
  return *n == buf.size() ? zaklad::Error{} : ErrEOF;
}

}  // namespace gvcread
