/*
 * Sends reply bytes and file ranges in order, either waiting for the client or queueing what the
 * socket refuses. On a pool thread Jadro hands the work to the waiting socket calls; on the event
 * loop it tries one send without waiting and puts the rest in Vystup, which Posli later drains
 * from the front. Bytes once queued must leave before newer ones, so direct sends happen only
 * while the queue is empty.
 */
#include <algorithm>

#include "internal/http/soket.hpp"
#include "internal/http/spojenie.hpp"
#include "internal/zaklad/platforma.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

void Vystup::Pridaj(std::string_view data, const std::shared_ptr<const void>* drzitel) {
  if (data.empty()) return;
  if (drzitel && *drzitel) {
    kusy_.push_back(Kus{.data = data, .drzitel = *drzitel});
    return;
  }
  // Small pieces in a row share one copy, so that a send takes them together.
  if (!kusy_.empty() && !kusy_.back().vlastne.empty() && kusy_.back().subor < 0) {
    // Drops the part already sent before appending: if "abc" of "abcdef" has gone, zac is 3, and
    // adding "gh" leaves "defgh". The view is set again because the append may move the
    // characters.
    Kus& k = kusy_.back();
    size_t zac = k.data.data() - k.vlastne.data();
    k.vlastne.erase(0, zac);
    k.vlastne.append(data);
    k.data = k.vlastne;
    return;
  }
  kusy_.push_back(Kus{.vlastne = std::string(data)});
  // Set only now that the piece is in the deque: a short string can hold its characters inside
  // itself, so a view taken before the move would dangle.
  kusy_.back().data = kusy_.back().vlastne;
}

Error Vystup::PridajSubor(int subor_fd, int64_t offset, int64_t n) {
  if (n <= 0) return {};
  // The queue owns this duplicate, so the caller may close its own descriptor; Posli closes it
  // after the last byte, Zahod if the range is abandoned.
  auto d = soket::Duplikuj(subor_fd);
  if (!d) return d.error();
  kusy_.push_back(Kus{.subor = *d, .offset = offset, .n = n});
  return {};
}

Vysledok<bool> Vystup::Posli(int fd) {
  while (!kusy_.empty()) {
    if (kusy_.front().subor >= 0) {
      Kus& k = kusy_.front();
      auto r = soket::PosliSuborBezCakania(fd, k.subor, k.offset, k.n);
      if (!r) return Zle(r.error());
      k.offset += *r;
      k.n -= *r;
      if (k.n > 0) return false;
      soket::Zavri(k.subor);
      kusy_.pop_front();
      continue;
    }
    std::string_view kusy[16];
    size_t pocet = 0;
    size_t spolu = 0;
    for (const Kus& k : kusy_) {
      if (k.subor >= 0 || pocet == std::size(kusy)) break;
      kusy[pocet++] = k.data;
      spolu += k.data.size();
    }
    const bool viac = pocet < kusy_.size();
    auto r = soket::PisBezCakania(fd, std::span(kusy, pocet), viac);
    if (!r) return Zle(r.error());
    size_t zvysok = *r;
    // With pieces of 100, 50 and 200 bytes and 120 taken, the first is popped and the second keeps
    // its last 30. The test for zero comes first because the queue may be empty by then.
    while (zvysok > 0 && zvysok >= kusy_.front().data.size()) {
      zvysok -= kusy_.front().data.size();
      kusy_.pop_front();
    }
    if (zvysok > 0) kusy_.front().data.remove_prefix(zvysok);
    if (*r < spolu) return false;
  }
  return true;
}

void Vystup::Zahod() {
  for (Kus& k : kusy_) {
    if (k.subor >= 0) soket::Zavri(k.subor);
  }
  kusy_.clear();
}

// A client that stopped reading is not waited for: the handler learns through its context
// too, in case it is waiting on something else than its writes.
void Jadro::ZapisZlyhal(const Error& e) {
  if (zaklad::Is(e, ErrTimeout)) req.ctx.Zrus(e);
}

Error Jadro::Pis(std::span<const std::string_view> kusy, bool viac, Drzane drzane) {
  if (!na_slucke) {
    Error e = soket::Pis(fd, kusy, viac, cakanie_zapisu);
    if (e) ZapisZlyhal(e);
    return e;
  }
  size_t poslane = 0;
  if (vystup.Prazdny()) {
    auto r = soket::PisBezCakania(fd, kusy, viac);
    if (!r) return r.error();
    poslane = *r;
  }
  // What the socket did not take waits for room; the loop sends it.
  for (std::string_view k : kusy) {
    if (poslane >= k.size()) {
      poslane -= k.size();
      continue;
    }
    k.remove_prefix(poslane);
    poslane = 0;
    // Only a piece lying wholly inside the held data may be queued as a view; headers and chunk
    // framing are copied, since their buffers may be reused after the return.
    const bool drzany = drzane.drzitel && k.data() >= drzane.data.data() &&
                        k.data() + k.size() <= drzane.data.data() + drzane.data.size();
    vystup.Pridaj(k, drzany ? drzane.drzitel : nullptr);
  }
  return {};
}

Vysledok<int64_t> Jadro::PosliSubor(const zaklad::Subor& subor, int64_t offset, int64_t n) {
  if (!na_slucke) {
    auto r = soket::PosliSubor(fd, subor, offset, n, cakanie_zapisu);
    if (!r) ZapisZlyhal(r.error());
    return r;
  }
  int64_t poslane = 0;
  if (vystup.Prazdny()) {
    auto r = soket::PosliSuborBezCakania(fd, subor.Deskriptor(), offset, n);
    if (!r) return Zle(r.error());
    poslane = *r;
  }
  if (poslane < n) {
    // The rest waits for room; a file shorter than promised is known now, not after the reply.
    auto velkost = subor.AktualnaVelkost();
    if (!velkost) return Zle(velkost.error());
    // With offset 100, n 2000, a file of 1000 and 300 bytes sent, je is 900: 600 are queued from
    // offset 400 and 900 is returned. The lower bound keeps the queued length from going negative
    // if the file has shrunk meanwhile.
    const int64_t je = std::clamp<int64_t>(*velkost - offset, poslane, n);
    if (Error e = vystup.PridajSubor(subor.Deskriptor(), offset + poslane, je - poslane)) return Zle(e);
    if (je < n) return je;
  }
  return n;
}

}  // namespace http::detail
