/*
 * Runs one task per index on several threads and joins the results into one answer in index order.
 * The callers with a container or view only wrap their read as a task and settle the thread count;
 * the general version then starts the helpers, works alongside them and joins them. All threads
 * draw indexes from one shared counter, so a slow item holds up only its own thread.
 */
#include "internal/gvcread/paralelne.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "internal/zaklad/format.hpp"

namespace gvcread {

using zaklad::Error;

namespace {

// Both vectors are sized before a thread starts and never grow. Each index goes to one thread, so
// the slots need no lock; join makes them visible to the caller.
struct Stav {
  std::atomic<size_t> dalsi{0};
  std::atomic<bool> zlyhalo{false};
  std::vector<std::string> vysledky;
  std::vector<Error> chyby;
};

void Pracuj(Stav& s, size_t n, const std::function<zaklad::Vysledok<std::string>(size_t)>& uloha) {
  // Items are handed out in ascending order, so once one has failed every item not yet
  // started lies after it and cannot change which failure comes first.
  while (!s.zlyhalo.load(std::memory_order_relaxed)) {
    // The failure flag is checked before an index is taken, never after: an index once taken is
    // always run, so no lower failure is missed.
    size_t i = s.dalsi.fetch_add(1, std::memory_order_relaxed);
    if (i >= n) return;
    zaklad::Vysledok<std::string> r;
    // An exception leaving a helper thread would end the process, so it becomes the item's error.
    try {
      r = uloha(i);
    } catch (const std::exception& e) {
      r = zaklad::Zle(zaklad::Errorf("%s", e.what()));
    } catch (...) {
      r = zaklad::Zle(Error::New("neznáma výnimka"));
    }
    if (r) {
      s.vysledky[i] = std::move(*r);
    } else {
      s.chyby[i] = r.error();
      s.zlyhalo.store(true, std::memory_order_relaxed);
    }
  }
}

}  // namespace

unsigned VlaknaNaRozbalenie(std::span<const gvc::Row> rows, unsigned jadra) {
  int64_t spolu = 0;
  for (const gvc::Row& r : rows) {
    // Sizes come from the file: a negative one counts for nothing, a sum past the range stops at its end.
    const int64_t d = std::max<int64_t>(0, r.DlzkaRaw.value_or(r.Dlzka));
    spolu = d > std::numeric_limits<int64_t>::max() - spolu ? std::numeric_limits<int64_t>::max() : spolu + d;
  }
  const int64_t najviac = std::max<int64_t>(1, jadra);
  // Whole shares only: 7 MiB gives 1 thread and 12 MiB gives 3. The clamp comes before the
  // narrowing, so a huge quotient cannot wrap.
  return static_cast<unsigned>(std::clamp<int64_t>(spolu / kBajtovNaVlakno, 1, najviac));
}

Payloady ExtrahujVsetky(size_t n, const std::function<zaklad::Vysledok<std::string>(size_t)>& uloha,
                        unsigned vlakna) {
  Stav s;
  try {
    s.vysledky.resize(n);
    s.chyby.resize(n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(ChybaPolozky{0, Error::New("nedostatok pamäte")});
  }
  if (vlakna == 0) vlakna = std::max(1u, std::thread::hardware_concurrency());
  // The caller counts as one thread: 8 threads for 3 items start 2 helpers, and no items start
  // none.
  const size_t pomocnikov = std::min<size_t>(vlakna, n) > 0 ? std::min<size_t>(vlakna, n) - 1 : 0;
  std::vector<std::thread> vlakna_;
  for (size_t i = 0; i < pomocnikov; ++i) {
    try {
      vlakna_.emplace_back([&s, n, &uloha] { Pracuj(s, n, uloha); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the caller's own thread still does the work
    }
  }
  Pracuj(s, n, uloha);
  for (auto& t : vlakna_) t.join();

  // The lowest index is reported, whichever thread failed first.
  for (size_t i = 0; i < n; ++i) {
    if (s.chyby[i]) return std::unexpected(ChybaPolozky{i, s.chyby[i]});
  }
  return std::move(s.vysledky);
}

namespace {

// A count given by the caller is kept even above the number of cores; only 0 is worked out from
// the sizes.
unsigned pre(std::span<const gvc::Row> rows, unsigned vlakna) {
  return vlakna != 0 ? vlakna : VlaknaNaRozbalenie(rows, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

Payloady ExtrahujVsetky(const Container& c, std::span<const gvc::Row> rows, unsigned vlakna) {
  return ExtrahujVsetky(rows.size(), [&](size_t i) { return c.GetFile(rows[i]); }, pre(rows, vlakna));
}

Payloady ExtrahujVsetky(const View& v, std::span<const gvc::Row> rows, unsigned vlakna) {
  return ExtrahujVsetky(rows.size(), [&](size_t i) { return v.GetFile(rows[i].Cesta); }, pre(rows, vlakna));
}

Payloady ExtrahujVsetky(const Container& c, std::span<const gvc::Row> rows, Rozpocet& rozpocet, unsigned vlakna) {
  return ExtrahujVsetky(rows.size(), [&](size_t i) { return c.GetFile(rows[i], rozpocet); }, pre(rows, vlakna));
}

Payloady ExtrahujVsetky(const View& v, std::span<const gvc::Row> rows, Rozpocet& rozpocet, unsigned vlakna) {
  return ExtrahujVsetky(rows.size(), [&](size_t i) { return v.GetFile(rows[i].Cesta, rozpocet); }, pre(rows, vlakna));
}

}  // namespace gvcread
