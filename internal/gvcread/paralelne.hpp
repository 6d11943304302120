// Extracting many payloads at once, one task per core.
//
// The result is what a serial loop over the items in order would give: every payload in
// item order, or the failure of the first failing item. Items after a failure that is
// already known are not started. Safe to call from any thread; the container or view
// must not be destroyed before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "internal/gvc/row.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/rozpocet.hpp"
#include "internal/gvcread/view.hpp"

namespace gvcread {

// Which item failed (its index among the items given) and why.
struct ChybaPolozky {
  size_t index = 0;
  zaklad::Error chyba;
};
using Payloady = std::expected<std::vector<std::string>, ChybaPolozky>;

// Runs uloha(i) for every i in [0, n) on up to `vlakna` threads including the caller's
// (0: one per core). uloha is called from several threads at once.
Payloady ExtrahujVsetky(size_t n, const std::function<zaklad::Vysledok<std::string>(size_t)>& uloha,
                        unsigned vlakna = 0);
// A thread is worth starting only for some milliseconds of decoding: starting one, and
// handing its stack back to the system when it ends, costs about as much as decoding a few
// hundred KiB, and a small application loaded at start would spend more on its helpers
// than on its payloads.
inline constexpr int64_t kBajtovNaVlakno = int64_t{4} << 20;
// The threads the payloads of rows are worth: one per kBajtovNaVlakno of their sizes
// (decoded, where the row gives it), at least 1 and at most jadra.
unsigned VlaknaNaRozbalenie(std::span<const gvc::Row> rows, unsigned jadra);

// Container::GetFile of every row; vlakna 0: VlaknaNaRozbalenie on this machine's cores.
Payloady ExtrahujVsetky(const Container& c, std::span<const gvc::Row> rows, unsigned vlakna = 0);
// View::GetFile of every row's path; vlakna as above.
Payloady ExtrahujVsetky(const View& v, std::span<const gvc::Row> rows, unsigned vlakna = 0);

// The same within one memory budget for all the payloads together: what the threads at
// work hold and what they have returned never passes it (besides a read buffer of 1 MiB
// for each thread at work). Which payload reports running
// out of it can then depend on the order the threads reached it.
Payloady ExtrahujVsetky(const Container& c, std::span<const gvc::Row> rows, Rozpocet& rozpocet,
                        unsigned vlakna = 0);
Payloady ExtrahujVsetky(const View& v, std::span<const gvc::Row> rows, Rozpocet& rozpocet, unsigned vlakna = 0);

}  // namespace gvcread
