// One forwarded exchange: the connection to the target (reused or new), the request line
// and header, the body pumped piece by piece, then the answer read with Beast's parser and
// passed on as it comes. Everything runs on the request's thread with blocking calls that
// each have a time limit; the request's context shuts the target's socket down, which
// wakes whichever call is waiting.
#include "internal/http/reverse_proxy.hpp"

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/http/parser_beast.hpp"
#include "internal/http/reverse_proxy_vnutorne.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/http/spojenie.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/format.hpp"

namespace http {

using zaklad::Error;
using zaklad::Sprintf;
using zaklad::Vysledok;
using zaklad::Zle;

Ciel Ciel::Loopback(int port) {
  Ciel c;
  c.ip = *zaklad::ParseIP("127.0.0.1");
  c.port = port;
  return c;
}

std::string Ciel::HostPort() const { return url::JoinHostPort(ip.String(), std::to_string(port)); }

struct ReverseProxy::Impl {
  explicit Impl(MoznostiProxy m) : moznosti(m), zasoba(m.max_idle_spojeni, m.idle_spojenie) {}
  const MoznostiProxy moznosti;
  detail::Zasoba zasoba;
};

ReverseProxy::ReverseProxy(MoznostiProxy moznosti) : impl_(std::make_unique<Impl>(moznosti)) {}
ReverseProxy::~ReverseProxy() = default;

namespace {

namespace bhttp = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;
using Hodiny = std::chrono::steady_clock;

// What one exchange buffers in each direction: a header and a small answer fit the small
// block; a body of known length is passed on through the large one, any other through
// the parser's block.
constexpr size_t kMalyBlok = 16 << 10;
constexpr size_t kBlok = 64 << 10;
constexpr size_t kVelkyBlok = 256 << 10;
// Interim answers (1xx) accepted before the final one, as Go's client allows.
constexpr int kMaxPredbeznych = 5;

// The target's answer: status and header into our types; the body as the base copies it.
class ParserOdpovede final : public detail::TeloDoBloku<false> {
 public:
  ParserOdpovede(size_t limit, bool head) : TeloDoBloku(limit) { skip(head); }

  int status = 0;
  Header header;

 private:
  void on_request_impl(bhttp::verb, string_view, string_view, int, error_code& ec) override {
    ec = bhttp::error::bad_method;
  }
  void on_response_impl(int code, string_view, int, error_code& ec) override {
    status = code;
    ec = {};
  }
  void on_field_impl(bhttp::field, string_view name, string_view value, error_code& ec) override {
    // Trailers are not passed on.
    if (!is_header_done()) header.Add(detail::Sv(name), detail::Sv(value));
    ec = {};
  }
  void on_header_impl(error_code& ec) override { ec = {}; }
};

// The target's socket as the request's context sees it: shut down when the client goes,
// never after it was closed or handed back.
class Strazca {
 public:
  void Nastav(int fd) {
    std::lock_guard lock(mu_);
    fd_ = fd;
    if (zrusene_) detail::soket::Vypni(fd_);
  }
  void Zrus() {
    std::lock_guard lock(mu_);
    zrusene_ = true;
    detail::soket::Vypni(fd_);
  }
  // Takes the socket back; whether it is still whole (not shut down from the context).
  bool Odober() {
    std::lock_guard lock(mu_);
    fd_ = -1;
    return !zrusene_;
  }

 private:
  std::mutex mu_;
  int fd_ = -1;
  bool zrusene_ = false;
};

// Bytes read from the target and not yet passed on. Small at first; grown for a large body.
class Vstup {
 public:
  Vstup() : buf_(std::make_unique_for_overwrite<char[]>(kMalyBlok)), kapacita_(kMalyBlok) {}
  const char* data() const { return buf_.get() + zac_; }
  size_t size() const { return kon_ - zac_; }
  void Spotrebuj(size_t n) {
    zac_ += n;
    if (zac_ == kon_) zac_ = kon_ = 0;
  }
  void Zvacsi(size_t na) {
    if (kapacita_ >= na) return;
    auto novy = std::make_unique_for_overwrite<char[]>(na);
    std::memcpy(novy.get(), data(), size());
    kon_ -= zac_;
    zac_ = 0;
    buf_ = std::move(novy);
    kapacita_ = na;
  }
  // Whether a read would find no room even after moving the bytes to the front.
  bool Plny() const { return size() == kapacita_; }
  size_t kapacita() const { return kapacita_; }
  // Reads once from fd, waiting at most cakanie; 0 when the target closed.
  Vysledok<size_t> Dopln(int fd, std::chrono::nanoseconds cakanie) {
    if (zac_ > 0 && kapacita_ - kon_ < 4096) {
      std::memmove(buf_.get(), buf_.get() + zac_, kon_ - zac_);
      kon_ -= zac_;
      zac_ = 0;
    }
    auto n = detail::soket::Citaj(fd, buf_.get() + kon_, kapacita_ - kon_, cakanie);
    if (n) kon_ += *n;
    return n;
  }

 private:
  std::unique_ptr<char[]> buf_;
  size_t kapacita_;
  size_t zac_ = 0, kon_ = 0;
};

bool Idempotentna(std::string_view m) { return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE"; }

void PredvolenePriZlyhani(ResponseWriter& w, const Request&, const ZlyhanieProxy& z) {
  if (!z.odpoved_zacata) ErrorReply(w, StatusText(502), 502);
}

class Vymena {
 public:
  Vymena(ReverseProxy::Impl& p, ResponseWriter& w, Request& r, const Ciel& ciel, const PriZlyhaniProxy& hook)
      : p_(p), m_(p.moznosti), w_(w), r_(r), ciel_(ciel.HostPort()), ciel_adresa_(ciel), hook_(hook) {}

  ~Vymena() { ZavriCiel(); }
  void Bez();

 private:
  // A connection: one from the pool unless nova, else a new one.
  Error Spoj(bool nova);
  // The request line, header and body; *skor when the target answered before all of it.
  Error PosliPoziadavku(bool* skor);
  Error CitajHlavicku();
  Error PrilisDlhaHlavicka() const {
    return Error::New(
        Sprintf("net/http: server response headers exceeded %d bytes; aborted", m_.max_response_header_bytes));
  }
  void PrenesTelo();
  void PrenesDlzku(uint64_t zostava);
  zaklad::Vysledok<bool> Priamo(uint64_t& zostava);
  // The answer is over: the connection goes back to the pool when it can carry another.
  void Skonci(bool moze_dalej);
  // The target failed: the hook, then (when the answer has begun) the client's connection cut.
  void Zlyhaj(Error e);
  // The client's body broke off: no fault of the target's.
  void ZlyhaloTeloKlienta(const Error& e);
  void ZavriCiel();

  ReverseProxy::Impl& p_;
  const MoznostiProxy& m_;
  ResponseWriter& w_;
  Request& r_;
  const std::string ciel_;
  const Ciel& ciel_adresa_;
  const PriZlyhaniProxy& hook_;

  Strazca strazca_;
  int fd_ = -1;
  bool zo_zasoby_ = false;
  bool cela_poziadavka_ = false;  // the whole request went out
  bool telo_citane_ = false;      // something of the client's body was read
  Error chyba_klienta_;           // reading the client's body failed
  bool nieco_prislo_ = false;     // some of the target's answer came
  bool zacata_ = false;           // WriteHeader was called
  std::string hlavicka_;
  Vstup vstup_;
  std::optional<ParserOdpovede> parser_;
};

Error Vymena::Spoj(bool nova) {
  zo_zasoby_ = false;
  if (!nova) {
    fd_ = p_.zasoba.Vezmi(ciel_);
    zo_zasoby_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    auto fd = detail::soket::Pripoj(ciel_adresa_.ip, ciel_adresa_.port, m_.connect_timeout, r_.ctx);
    if (!fd) return fd.error();
    fd_ = *fd;
  }
  strazca_.Nastav(fd_);
  return {};
}

void Vymena::ZavriCiel() {
  if (fd_ < 0) return;
  strazca_.Odober();
  detail::soket::Zavri(std::exchange(fd_, -1));
}

Error Vymena::PosliPoziadavku(bool* skor) {
  *skor = false;
  cela_poziadavka_ = false;
  const bool chunked = r_.content_length < 0;
  if (r_.content_length == 0) {
    const std::string_view kusy[] = {hlavicka_};
    auto n = detail::soket::PisKymNeodpovie(fd_, kusy, m_.write_idle_timeout, skor);
    if (!n) return n.error();
    cela_poziadavka_ = !*skor;
    return {};
  }
  // The header goes out with the first piece of the body.
  std::vector<char> blok(r_.content_length > 0 ? std::min<size_t>(kBlok, static_cast<size_t>(r_.content_length) + 1)
                                               : kBlok);
  std::string_view caka = hlavicka_;
  while (true) {
    // An answer that came early ends the body here (the target will not read the rest).
    if (caka.empty() && !detail::soket::NicNeprislo(fd_)) {
      *skor = true;
      return {};
    }
    auto n = r_.body->Read(blok);
    telo_citane_ = true;
    if (!n) {
      chyba_klienta_ = n.error();
      return chyba_klienta_;
    }
    char ramec[24];
    std::string_view ramec_kusa, za_kusom;
    if (chunked) {
      auto r = std::to_chars(ramec, ramec + sizeof ramec - 2, *n, 16);
      *r.ptr++ = '\r';
      *r.ptr++ = '\n';
      ramec_kusa = *n > 0 ? std::string_view(ramec, r.ptr) : std::string_view();
      za_kusom = *n > 0 ? std::string_view("\r\n") : std::string_view("0\r\n\r\n");
    }
    const std::string_view kusy[] = {caka, ramec_kusa, std::string_view(blok.data(), *n), za_kusom};
    auto z = detail::soket::PisKymNeodpovie(fd_, kusy, m_.write_idle_timeout, skor);
    if (!z) return z.error();
    if (*skor) return {};
    caka = {};
    if (*n == 0) break;
  }
  cela_poziadavka_ = true;
  return {};
}

Error Vymena::CitajHlavicku() {
  const auto koniec = Hodiny::now() + m_.response_header_timeout;
  size_t prijate = 0;  // header bytes taken, against the limit
  for (int predbezne = 0;; ++predbezne) {
    parser_.emplace(m_.max_response_header_bytes, r_.method == "HEAD");
    prijate = 0;
    while (!parser_->is_header_done()) {
      if (vstup_.size() > 0) {
        error_code ec;
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<size_t>(m_.max_response_header_bytes - std::min(prijate, m_.max_response_header_bytes),
                             UINT32_MAX)));
        size_t k = parser_->put(boost::asio::const_buffer(vstup_.data(), vstup_.size()), ec);
        vstup_.Spotrebuj(k);
        prijate += k;
        if (ec == bhttp::error::header_limit) return PrilisDlhaHlavicka();
        if (ec && ec != bhttp::error::need_more) return Error::New("malformed HTTP response: " + ec.message());
        if (parser_->is_header_done()) break;
        if (k > 0) continue;
      }
      // A field longer than the block: Beast needs it whole in one buffer.
      if (vstup_.Plny()) {
        if (vstup_.kapacita() > m_.max_response_header_bytes) return PrilisDlhaHlavicka();
        vstup_.Zvacsi(std::min(2 * vstup_.kapacita(), m_.max_response_header_bytes + kMalyBlok));
      }
      auto zostava = koniec - Hodiny::now();
      if (zostava <= Hodiny::duration::zero()) return Error::Wrap("net/http: timeout awaiting response headers", ErrTimeout);
      auto n = vstup_.Dopln(fd_, zostava);
      if (n && *n > 0) nieco_prislo_ = true;
      if (!n) {
        if (zaklad::Is(n.error(), ErrTimeout)) {
          return Error::Wrap("net/http: timeout awaiting response headers", ErrTimeout);
        }
        return n.error();
      }
      if (*n == 0) return prijate == 0 && predbezne == 0 ? zaklad::ErrEOF : zaklad::ErrUnexpectedEOF;
    }
    const int s = parser_->status;
    if (s >= 200) return {};
    // Upgrades are not forwarded, so the target has nothing to switch to.
    if (s == 101) return Error::New("malformed HTTP response: unexpected 101 Switching Protocols");
    if (predbezne + 1 >= kMaxPredbeznych) return Error::New("net/http: too many 1xx informational responses");
  }
}

void Vymena::PrenesTelo() {
  auto& p = *parser_;
  if (!p.is_done() && !p.chunked() && p.content_length()) return PrenesDlzku(*p.content_length_remaining());
  if (!p.is_done()) vstup_.Zvacsi(kBlok);
  std::vector<char> out(p.is_done() ? 0 : kBlok);
  bool neodoslane = true;  // written to the client but maybe not yet sent
  while (!p.is_done()) {
    p.Ciel(out.data(), out.size());
    size_t k = 0;
    if (vstup_.size() > 0) {
      error_code ec;
      k = p.put(boost::asio::const_buffer(vstup_.data(), vstup_.size()), ec);
      vstup_.Spotrebuj(k);
      if (ec && ec != bhttp::error::need_more) return Zlyhaj(Error::New("malformed HTTP response: " + ec.message()));
    }
    if (p.vyrobene() > 0) {
      if (!w_.Write(std::string_view(out.data(), p.vyrobene()))) return ZavriCiel();  // the client is gone
      neodoslane = true;
    }
    if (p.is_done()) break;
    if (k > 0 || p.vyrobene() > 0) continue;
    // The target has nothing more at hand: what it sent so far goes to the client now.
    if (neodoslane) {
      if (w_.Flush()) return ZavriCiel();
      neodoslane = false;
    }
    auto n = vstup_.Dopln(fd_, m_.idle_timeout);
    if (!n) return Zlyhaj(n.error());
    if (*n == 0) {
      error_code ec;
      p.put_eof(ec);
      if (ec) return Zlyhaj(zaklad::ErrUnexpectedEOF);
      break;
    }
  }
  Skonci(!p.need_eof() && p.keep_alive());
}

// A body of known length goes on byte for byte, without the parser's copy: a large one
// from socket to socket where the server and the system allow it, else through our block.
void Vymena::PrenesDlzku(uint64_t zostava) {
  if (zostava > kBlok && vstup_.size() < zostava) {
    if (auto o = Priamo(zostava)) {
      if (*o) return;
      // The server or the system cannot take it straight: copied, as a smaller body.
    } else {
      return ZavriCiel();  // the client is gone
    }
  }
  if (zostava > kMalyBlok) vstup_.Zvacsi(kVelkyBlok);
  bool neodoslane = true;
  while (zostava > 0) {
    if (vstup_.size() > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(vstup_.size(), zostava));
      if (!w_.Write(std::string_view(vstup_.data(), n))) return ZavriCiel();  // the client is gone
      vstup_.Spotrebuj(n);
      zostava -= n;
      neodoslane = true;
      continue;
    }
    if (neodoslane) {
      if (w_.Flush()) return ZavriCiel();
      neodoslane = false;
    }
    auto n = vstup_.Dopln(fd_, m_.idle_timeout);
    if (!n) return Zlyhaj(n.error());
    if (*n == 0) return Zlyhaj(zaklad::ErrUnexpectedEOF);
  }
  Skonci(parser_->keep_alive());
}

// The header and what came with it go out, then the rest passes from the target's socket
// into the client's without entering the program. True when the exchange is over (also
// when it failed); false when the rest (zostava, less what went out with the header) is
// left for the caller to copy; an error when the client went away meanwhile.
zaklad::Vysledok<bool> Vymena::Priamo(uint64_t& zostava) {
  auto* odpoved = dynamic_cast<detail::Odpoved*>(&w_);
  if (odpoved == nullptr) return false;
  if (vstup_.size() > 0) {
    if (auto w = w_.Write(std::string_view(vstup_.data(), vstup_.size())); !w) return Zle(w.error());
    zostava -= vstup_.size();
    vstup_.Spotrebuj(vstup_.size());
  }
  if (Error e = w_.Flush()) return Zle(e);
  detail::Jadro* spojenie = odpoved->PriamoNaSoket();
  if (spojenie == nullptr) return false;
  const auto p = detail::soket::Prepoj(fd_, spojenie->fd, static_cast<int64_t>(zostava), r_.ctx, m_.idle_timeout,
                                       spojenie->cakanie_zapisu);
  if (p.nepodporovane) return false;
  odpoved->Poslane(p.odoslane);
  if (p.chyba_zdroja) {
    Zlyhaj(p.chyba_zdroja);
  } else if (p.chyba_ciela) {
    // The client is gone or reads nothing: the reply's short length ends its connection,
    // and a stalled one ends the request as the server's own writes do.
    if (zaklad::Is(p.chyba_ciela, ErrTimeout)) r_.ctx.Zrus(p.chyba_ciela);
    ZavriCiel();
  } else {
    Skonci(parser_->keep_alive());
  }
  return true;
}

void Vymena::Skonci(bool moze_dalej) {
  // Reused only when the exchange ended cleanly on both sides and nothing else came.
  const bool znova = moze_dalej && cela_poziadavka_ && vstup_.size() == 0;
  if (znova && strazca_.Odober()) {
    p_.zasoba.Vrat(ciel_, std::exchange(fd_, -1));
  } else {
    ZavriCiel();
  }
}

void Vymena::Zlyhaj(Error e) {
  ZavriCiel();
  if (r_.ctx.Zruseny()) {
    // The client went away or the server is closing: nobody to tell, but a begun answer
    // must still not end as if it were whole.
    if (zacata_) throw PrerusenaOdpoved();
    return;
  }
  ZlyhanieProxy z{std::move(e), zacata_};
  if (hook_) {
    hook_(w_, r_, z);
  } else {
    PredvolenePriZlyhani(w_, r_, z);
  }
  if (zacata_) throw PrerusenaOdpoved();
}

void Vymena::ZlyhaloTeloKlienta(const Error& e) {
  ZavriCiel();
  if (r_.ctx.Zruseny()) return;
  if (zaklad::Is(e, ErrTimeout)) {
    ErrorReply(w_, StatusText(408), 408);
  } else {
    ErrorReply(w_, StatusText(400), 400);
  }
}

void Vymena::Bez() {
  if (Error e = detail::HlavickaPreCiel(r_, ciel_, hlavicka_)) return Zlyhaj(e);
  auto reg = r_.ctx.PriZruseni([this] { strazca_.Zrus(); });
  for (int pokus = 0;; ++pokus) {
    if (Error e = Spoj(pokus > 0)) return Zlyhaj(e);
    bool skor = false;
    Error e = PosliPoziadavku(&skor);
    if (chyba_klienta_) return ZlyhaloTeloKlienta(chyba_klienta_);
    if (zaklad::Is(e, ErrTimeout)) return Zlyhaj(e);
    // A write that failed may still leave the target's answer to read (a refusal it sent
    // before closing); otherwise the write's failure is the one to report.
    Error h = CitajHlavicku();
    if (!h) break;
    if (r_.ctx.Zruseny()) return Zlyhaj(h);
    // A kept connection the target closed just as it was taken: once more on a new one,
    // when nothing has been consumed that could not be sent again.
    const bool znova = zo_zasoby_ && pokus == 0 && !telo_citane_ && !nieco_prislo_ && Idempotentna(r_.method) &&
                       !zaklad::Is(h, ErrTimeout);
    ZavriCiel();
    if (znova) {
      vstup_ = Vstup();
      continue;
    }
    return Zlyhaj(e ? e : h);
  }
  auto& p = *parser_;
  Header& out = w_.header();
  const std::string connection = detail::HodnotyConnection(p.header);
  for (const auto& [k, v] : p.header.Entries()) {
    if (!detail::JeHopByHop(k, connection)) out.Add(k, v);
  }
  zacata_ = true;
  w_.WriteHeader(p.status);
  PrenesTelo();
}

}  // namespace

void ReverseProxy::Preposli(ResponseWriter& w, Request& r, const Ciel& ciel, const PriZlyhaniProxy& pri_zlyhani) {
  Vymena v(*impl_, w, r, ciel, pri_zlyhani);
  v.Bez();
}

}  // namespace http
