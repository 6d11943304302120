/*
 * Feeds a request body to its reader from one receive buffer that the parser drains and the socket
 * refills. Zacni must run for each request once the parser knows whether there is a body; Read
 * then parses buffered bytes before waiting for new ones, and Zahod drops the remainder through
 * Read. The end of the body and the first error both stick until the next Zacni.
 */
#include <cstdio>
#include <cstring>

#include "internal/http/soket.hpp"
#include "internal/http/spojenie.hpp"

namespace http {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

const Error ErrTimeout = Error::New("i/o timeout");

}  // namespace http

namespace http::detail {
namespace {

// A chunk header or framing longer than this without progress is not a real client.
constexpr size_t kMaxRamec = 64 << 10;

}  // namespace

// Closes the gap at the front before growing. With a block of 8192, zac_ 6000, kon_ 8000 and min
// 4096, only 192 bytes are free; the move leaves 6192 free and nothing is allocated. Either step
// invalidates earlier pointers into the block.
std::span<char> Vstup::Miesto(size_t min) {
  if (buf_.size() - kon_ < min && zac_ > 0) {
    std::memmove(buf_.data(), buf_.data() + zac_, kon_ - zac_);
    kon_ -= zac_;
    zac_ = 0;
  }
  if (buf_.size() - kon_ < min) {
    size_t nova = std::max<size_t>(buf_.size() * 2, 8 << 10);
    while (nova - kon_ < min) nova *= 2;
    buf_.resize(nova);
  }
  return {buf_.data() + kon_, buf_.size() - kon_};
}

void Vstup::Zmensi(size_t na) {
  if (buf_.size() <= na || size() > na) return;
  // The resize below keeps only the first na bytes, so the unread ones must move there first.
  if (zac_ > 0) {
    std::memmove(buf_.data(), buf_.data() + zac_, kon_ - zac_);
    kon_ -= zac_;
    zac_ = 0;
  }
  buf_.resize(na);
  buf_.shrink_to_fit();
}

Jadro::Jadro() = default;
Jadro::~Jadro() = default;

void Loguj(const std::function<void(std::string_view)>& log, std::string_view sprava) {
  if (log) {
    log(sprava);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(sprava.size()), sprava.data());
  }
}

void Jadro::Loguj(std::string_view sprava) const {
  static const std::function<void(std::string_view)> kZiadny;
  detail::Loguj(log ? *log : kZiadny, sprava);
}

void Telo::Zacni(bool expect_continue) {
  koniec_ = !j_.parser.MaTelo();
  expect_ = expect_continue && !koniec_;
  continue_poslane_ = false;
  chyba_ = {};
  j_.telo_precitane.store(koniec_);
}

Vysledok<size_t> Telo::Read(std::span<char> buf) {
  if (chyba_) return Zle(chyba_);
  if (koniec_ || buf.empty()) return size_t{0};
  // Once the reply's header is built, an interim 100 would come too late, so it is skipped.
  if (expect_ && !continue_poslane_ && !j_.odpoved.HlavickaOdoslana()) {
    continue_poslane_ = true;
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (Error e = soket::Pis(j_.fd, std::span(&kContinue, 1), false, j_.cakanie_zapisu)) {
      chyba_ = e;
      return Zle(e);
    }
  }
  while (true) {
    if (j_.vstup.size() > 0) {
      auto v = j_.parser.CitajTelo(j_.vstup.data(), j_.vstup.size(), buf.data(), buf.size());
      j_.vstup.Spotrebuj(v.spotrebovane);
      if (v.chyba) {
        chyba_ = v.chyba;
        return Zle(chyba_);
      }
      if (v.koniec) {
        koniec_ = true;
        j_.telo_precitane.store(true);
      }
      // Zero bytes mean the end of the body to the caller, so a pass that only consumed framing
      // loops instead of returning.
      if (v.vyrobene > 0 || koniec_) return v.vyrobene;
      if (v.spotrebovane > 0) continue;
      // The parser took nothing and produced nothing, so it needs more input; the cap keeps the
      // buffer from growing without end.
      if (j_.vstup.size() >= kMaxRamec) {
        chyba_ = Error::New("http: malformed chunked encoding");
        return Zle(chyba_);
      }
    }
    auto miesto = j_.vstup.Miesto(4096);
    auto n = soket::Citaj(j_.fd, miesto.data(), miesto.size(), j_.cakanie_tela);
    if (!n) {
      chyba_ = n.error();
      return Zle(chyba_);
    }
    if (*n == 0) {
      chyba_ = ErrUnexpectedEOF;
      return Zle(chyba_);
    }
    j_.vstup.Pridaj(*n);
  }
}

Telo::Zvysok Telo::Zahod(size_t limit) {
  if (koniec_) return Zvysok::Precitany;
  if (chyba_) return Zvysok::Chyba;
  int64_t zostava = j_.parser.ZvysokDlzky();
  // A negative count skips this test and leaves the limit to the loop. With limit 262144 and
  // 300000 bytes left, nothing is read at all.
  if (zostava >= 0 && static_cast<uint64_t>(zostava) >= limit) return Zvysok::PrilisVela;
  // A client that trickles the rest would hold the reply (and this thread) for as long as
  // it likes: the whole drop gets the time one idle wait may take.
  const auto koniec = std::chrono::steady_clock::now() + j_.cakanie_tela;
  char kos[16 << 10];
  size_t spolu = 0;
  while (spolu <= limit) {
    auto n = Read(std::span(kos, sizeof kos));
    if (!n) return Zvysok::Chyba;
    if (*n == 0) return Zvysok::Precitany;
    spolu += *n;
    if (std::chrono::steady_clock::now() >= koniec) return Zvysok::PrilisVela;
  }
  return Zvysok::PrilisVela;
}

}  // namespace http::detail
