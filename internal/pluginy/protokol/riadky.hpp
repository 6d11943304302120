// The framing of a plugin's output: one message a line, each line at most
// kMaxRiadok bytes with its line feed. The reader pulls bytes through a fixed 64 KiB
// buffer and keeps at most one line beyond it, so a plugin cannot make the host hold
// more than that however it writes.
//
// One reader belongs to one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace protokol {

inline constexpr size_t kMaxRiadok = 4 * 1024 * 1024;
inline constexpr size_t kBufferCitania = 64 * 1024;

class CitacRiadkov {
 public:
  // What a read from the source gives: the bytes read, 0 at the end, or an error.
  using Zdroj = std::function<zaklad::Vysledok<size_t>(std::span<char>)>;
  explicit CitacRiadkov(Zdroj zdroj);

  enum class Stav {
    Riadok,   // riadok() holds the next line, without its line feed
    Koniec,   // the source ended (everything before it was handed out)
    Pridlhy,  // a line went past kMaxRiadok: nothing more is read
    Chyba,    // the source failed: chyba()
  };
  // The next line, a last one without its line feed included. Once it has answered
  // anything but Riadok, it answers the same again.
  Stav Dalsi();
  std::string_view riadok() const { return riadok_; }
  const zaklad::Error& chyba() const { return chyba_; }

 private:
  Zdroj zdroj_;
  std::string buf_;
  size_t zac_ = 0, kon_ = 0;  // unread bytes are buf_[zac_, kon_)
  std::string dlhy_;          // a line longer than the buffer, collected
  std::string_view riadok_;
  Stav koniec_ = Stav::Riadok;
  zaklad::Error chyba_;
};

}  // namespace protokol
