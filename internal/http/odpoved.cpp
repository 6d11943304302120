#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "internal/zaklad/format.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/spojenie.hpp"
#include "internal/http/token.hpp"

namespace http::detail {

using zaklad::Error;
using zaklad::Sprintf;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

const Error ErrBodyNotAllowed = Error::New("http: request method or response status code does not allow body");
const Error ErrContentLength = Error::New("http: wrote more than the declared Content-Length");

bool TeloPovolene(int status) {
  if (status >= 100 && status <= 199) return false;
  return status != 204 && status != 304;
}

// The Date header's value, formatted once a second per thread.
std::string_view Datum() {
  thread_local int64_t sekunda = INT64_MIN;
  thread_local char text[32];
  thread_local size_t dlzka = 0;
  auto teraz = std::chrono::system_clock::now();
  int64_t s = std::chrono::floor<std::chrono::seconds>(teraz).time_since_epoch().count();
  if (s != sekunda) {
    std::string d = FormatHttpDate(teraz);
    dlzka = std::min(d.size(), sizeof text);
    std::memcpy(text, d.data(), dlzka);
    sekunda = s;
  }
  return {text, dlzka};
}

void PridajCislo(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void PridajHex(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

void StavovyRiadok(std::string& out, bool http11, int status) {
  out += http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  PridajCislo(out, status);
  out += ' ';
  std::string_view text = StatusText(status);
  if (text.empty()) {
    out += "status code ";
    PridajCislo(out, status);
  } else {
    out += text;
  }
  out += "\r\n";
}

// A header value on one line: trimmed, and CR or LF inside become spaces.
void PridajHodnotu(std::string& out, std::string_view v) {
  v = Orez(v);
  size_t zac = out.size();
  out.append(v);
  for (size_t i = zac; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

// strconv.ParseInt(s, 10, 64) for a Content-Length: a sign is allowed, the value must not
// be negative.
bool DlzkaZHlavicky(std::string_view s, int64_t& v) {
  std::string_view cisla = s;
  bool zaporne = false;
  if (!cisla.empty() && (cisla[0] == '+' || cisla[0] == '-')) {
    zaporne = cisla[0] == '-';
    cisla.remove_prefix(1);
  }
  if (cisla.empty() || cisla[0] < '0' || cisla[0] > '9') return false;
  auto r = std::from_chars(cisla.data(), cisla.data() + cisla.size(), v);
  if (r.ec != std::errc() || r.ptr != cisla.data() + cisla.size()) return false;
  if (zaporne) v = -v;
  return v >= 0;
}

}  // namespace

void Odpoved::Zacni() {
  hlavicka_.Reset();
  status_ = 0;
  odoslana_ = chunking_ = zavriet_ = false;
  head_ = j_.req.method == "HEAD";
  content_length_ = -1;
  zapisane_ = head_bajty_ = 0;
  werr_ = {};
  telo_.clear();
  out_.clear();
}

void Odpoved::WriteHeader(int status) {
  if (status < 100 || status > 999) {
    j_.Loguj(Sprintf("http: invalid WriteHeader code %d", status));
    return;
  }
  const bool http11 = j_.req.proto_major > 1 || j_.req.proto_minor >= 1;
  if (status <= 199 && status != 101) {
    // An informational reply goes out at once with the header as it is now; the final
    // reply follows later.
    if (odoslana_) return;
    std::string riadky;
    StavovyRiadok(riadky, http11, status);
    Header h = hlavicka_;
    h.Del("Content-Length");
    h.Del("Transfer-Encoding");
    ZapisHlavicky(h, riadky);
    riadky += "\r\n";
    std::string_view kus = riadky;
    if (Error e = j_.Pis(std::span(&kus, 1), false)) werr_ = e;
    return;
  }
  if (status_ != 0) {
    j_.Loguj("http: superfluous response.WriteHeader call");
    return;
  }
  status_ = status;
  odoslana_hlavicka_ = hlavicka_;
  std::string cl = hlavicka_.Get("Content-Length");
  if (!cl.empty()) {
    int64_t v = -1;
    if (DlzkaZHlavicky(cl, v)) {
      content_length_ = v;
    } else {
      j_.Loguj(Sprintf("http: invalid Content-Length of %q", cl));
      hlavicka_.Del("Content-Length");
      odoslana_hlavicka_.Del("Content-Length");
    }
  }
}

Vysledok<size_t> Odpoved::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (data.empty()) return size_t{0};
  if (!TeloPovolene(status_)) return Zle(ErrBodyNotAllowed);
  zapisane_ += static_cast<int64_t>(data.size());
  if (content_length_ != -1 && zapisane_ > content_length_) return Zle(ErrContentLength);
  if (werr_) return Zle(werr_);
  if (head_) {
    if (!odoslana_) {
      head_bajty_ += static_cast<int64_t>(data.size());
      if (head_bajty_ > static_cast<int64_t>(kCelaOdpoved)) {
        PripravHlavicku(false);
        if (Error e = Odosli({})) return Zle(e);
      }
    }
    return data.size();
  }
  if (!odoslana_) {
    // Kept until the handler returns so that the reply gets a Content-Length, unless the
    // handler declared one itself.
    size_t limit = content_length_ == -1 ? kCelaOdpoved : kMalyZapis;
    if (telo_.size() + data.size() <= limit) {
      telo_.append(data);
      return data.size();
    }
    PripravHlavicku(false);
  }
  if (telo_.size() + data.size() <= kMalyZapis) {
    telo_.append(data);
    return data.size();
  }
  if (Error e = Odosli(data)) return Zle(e);
  return data.size();
}

Error Odpoved::Flush() {
  if (status_ == 0) WriteHeader(200);
  if (werr_) return werr_;
  if (!odoslana_) PripravHlavicku(false);
  return Odosli({});
}

Vysledok<size_t> Odpoved::SendFile(const zaklad::Subor& subor, int64_t offset, int64_t n) {
  if (status_ == 0) WriteHeader(200);
  if (n <= 0) return size_t{0};
  if (!TeloPovolene(status_)) return Zle(ErrBodyNotAllowed);
  if (content_length_ != -1 && zapisane_ + n > content_length_) {
    zapisane_ += n;
    return Zle(ErrContentLength);
  }
  if (werr_) return Zle(werr_);
  if (head_) {
    zapisane_ += n;
    if (!odoslana_) head_bajty_ += n;
    return static_cast<size_t>(n);
  }
  if (!odoslana_ && content_length_ == -1 && telo_.size() + static_cast<size_t>(n) <= kMalyZapis) {
    // A small file read into the buffer like any other write, so that the reply can
    // still get its Content-Length.
    size_t bolo = telo_.size();
    telo_.resize(bolo + static_cast<size_t>(n));
    auto r = subor.CitajNa(std::span(telo_).subspan(bolo), offset);
    telo_.resize(bolo + (r ? *r : 0));
    if (!r) return Zle(r.error());
    zapisane_ += static_cast<int64_t>(*r);
    if (static_cast<int64_t>(*r) < n) return Zle(ErrUnexpectedEOF);
    return static_cast<size_t>(n);
  }
  if (!odoslana_) PripravHlavicku(false);
  if (chunking_) {
    ChunkZTela();
    PridajHex(out_, static_cast<uint64_t>(n));
    out_ += "\r\n";
  }
  if (Error e = Odosli({}, true)) return Zle(e);
  auto poslane = j_.PosliSubor(subor, offset, n);
  if (!poslane) {
    werr_ = poslane.error();
    return Zle(werr_);
  }
  zapisane_ += *poslane;
  if (*poslane < n) {
    // The framing promised more than the file had: the connection cannot go on.
    werr_ = ErrUnexpectedEOF;
    return Zle(werr_);
  }
  if (chunking_) out_ += "\r\n";
  return static_cast<size_t>(n);
}

Vysledok<size_t> Odpoved::WriteShared(std::string_view data, std::shared_ptr<const void> owner) {
  drzitel_ = &owner;
  auto r = Write(data);
  drzitel_ = nullptr;
  return r;
}

// Moves the buffered body into the output as one chunk.
void Odpoved::ChunkZTela() {
  if (telo_.empty()) return;
  PridajHex(out_, telo_.size());
  out_ += "\r\n";
  out_ += telo_;
  out_ += "\r\n";
  telo_.clear();
}

void Odpoved::Dokonci() {
  if (status_ == 0) WriteHeader(200);
  if (!odoslana_) PripravHlavicku(true);
  if (chunking_) {
    ChunkZTela();
    out_ += "0\r\n\r\n";
  }
  if (!werr_) (void)Odosli({});
  if (telo_.capacity() > (64 << 10)) std::string().swap(telo_);
  // What the handler left of the body must not be read as the next request.
  if (!zavriet_ && !j_.telo.Koniec()) {
    if (j_.telo.CakaNaContinue() || j_.telo.Zahod(kZahodTela) != Telo::Zvysok::Precitany) zavriet_ = true;
  }
}

void Odpoved::Zlyhal() {
  if (!odoslana_) {
    hlavicka_.Reset();
    status_ = 0;
    content_length_ = -1;
    zapisane_ = head_bajty_ = 0;
    telo_.clear();
    zavriet_ = true;
    ErrorReply(*this, "Internal Server Error", 500);
    return;
  }
  Prerus();
}

// Ends the connection so the client sees the reply cut short (or gets none at all).
void Odpoved::Prerus() {
  zavriet_ = true;
  werr_ = Error::New("handler failed");
  out_.clear();
  telo_.clear();
  soket::Vypni(j_.fd);
}

bool Odpoved::Pokracovat() const {
  if (zavriet_ || werr_) return false;
  if (!head_ && content_length_ != -1 && TeloPovolene(status_) && content_length_ != zapisane_) return false;
  if (!j_.telo.Koniec()) return false;
  return j_.keep_alive == nullptr || j_.keep_alive->load();
}

// Go's decisions made when the header goes out: Content-Length of a reply that is whole,
// chunking, keep-alive for HTTP/1.0, Connection: close, and reading what is left of the
// request body first (a client that sends all of its request before it reads could
// otherwise block).
void Odpoved::PripravHlavicku(bool hotovy) {
  odoslana_ = true;
  Header& h = odoslana_hlavicka_;
  const Request& r = j_.req;
  const bool http11 = r.proto_major > 1 || r.proto_minor >= 1;
  const bool keep_alive = j_.keep_alive == nullptr || j_.keep_alive->load();
  const std::string connection_ziadost = r.header.Get("Connection");
  const bool chce_zavriet = MaToken(connection_ziadost, "close");
  const bool chce_10_keep_alive = !http11 && MaToken(connection_ziadost, "keep-alive");

  std::string_view extra_dlzka, extra_connection, extra_te;
  std::string dlzka_text;

  const std::string te = h.Get("Transfer-Encoding");
  const bool has_te = !te.empty();
  const int64_t buffered = head_ ? head_bajty_ : static_cast<int64_t>(telo_.size());
  if (hotovy && !has_te && TeloPovolene(status_) && !h.Has("Content-Length") && (!head_ || buffered > 0)) {
    content_length_ = buffered;
    PridajCislo(dlzka_text, buffered);
    extra_dlzka = dlzka_text;
  }
  if (chce_10_keep_alive && keep_alive) {
    if (!h.Get("Content-Length").empty() && h.Get("Connection") == "keep-alive") zavriet_ = false;
  }
  bool has_cl = content_length_ != -1;
  if (chce_10_keep_alive && (head_ || has_cl || !TeloPovolene(status_))) {
    if (!h.Has("Connection")) extra_connection = "keep-alive";
  } else if (!http11 || chce_zavriet) {
    zavriet_ = true;
  }
  if (h.Get("Connection") == "close" || !keep_alive) zavriet_ = true;
  if (j_.telo.CakaNaContinue()) zavriet_ = true;

  if (r.content_length != 0 && !zavriet_ && !j_.telo.Koniec()) {
    switch (j_.telo.Zahod(kZahodTela)) {
      case Telo::Zvysok::Precitany:
        break;
      case Telo::Zvysok::PrilisVela:
        zavriet_ = true;
        h.Del("Connection");
        extra_connection = "close";
        break;
      case Telo::Zvysok::Chyba:
        zavriet_ = true;
        break;
    }
  }

  if (!TeloPovolene(status_)) {
    h.Del("Content-Type");
    h.Del("Content-Length");
    h.Del("Transfer-Encoding");
  }
  const bool datum = !h.Has("Date");
  if (has_cl && has_te && te != "identity") {
    j_.Loguj(Sprintf("http: WriteHeader called with both Transfer-Encoding of %q and a Content-Length of %d", te,
                     content_length_));
    h.Del("Content-Length");
    has_cl = false;
    content_length_ = -1;
  }
  if (head_ || !TeloPovolene(status_) || status_ == 204) {
    h.Del("Transfer-Encoding");
  } else if (has_cl) {
    h.Del("Transfer-Encoding");
  } else if (http11) {
    if (has_te && te == "identity") {
      chunking_ = false;
      zavriet_ = true;
      h.Del("Transfer-Encoding");
    } else {
      chunking_ = true;
      extra_te = "chunked";
      if (has_te && te == "chunked") h.Del("Transfer-Encoding");
    }
  } else {
    // HTTP/1.0 without a length: the end of the body is the end of the connection.
    zavriet_ = true;
    h.Del("Transfer-Encoding");
  }
  if (chunking_) h.Del("Content-Length");
  const bool prepnutie = status_ == 101 && h.Has("Upgrade");
  if (zavriet_ && !MaToken(h.Get("Connection"), "close") && !prepnutie) {
    h.Del("Connection");
    if (http11) extra_connection = "close";
  }

  StavovyRiadok(out_, http11, status_);
  ZapisHlavicky(h, out_);
  if (datum) {
    out_ += "Date: ";
    out_ += Datum();
    out_ += "\r\n";
  }
  if (!extra_dlzka.empty()) {
    out_ += "Content-Length: ";
    out_ += extra_dlzka;
    out_ += "\r\n";
  }
  if (!extra_connection.empty()) {
    out_ += "Connection: ";
    out_ += extra_connection;
    out_ += "\r\n";
  }
  if (!extra_te.empty()) {
    out_ += "Transfer-Encoding: ";
    out_ += extra_te;
    out_ += "\r\n";
  }
  out_ += "\r\n";
}

// The fields sorted by name (values of one name in the order they were added); a name
// that is not a token is left out, so a handler cannot inject header lines.
void Odpoved::ZapisHlavicky(const Header& h, std::string& out) {
  const auto& polia = h.Entries();
  poradie_.resize(polia.size());
  for (uint32_t i = 0; i < poradie_.size(); ++i) poradie_[i] = i;
  std::stable_sort(poradie_.begin(), poradie_.end(),
                   [&](uint32_t a, uint32_t b) { return polia[a].first < polia[b].first; });
  for (uint32_t i : poradie_) {
    const auto& [k, v] = polia[i];
    if (!JeToken(k)) continue;
    out += k;
    out += ": ";
    PridajHodnotu(out, v);
    out += "\r\n";
  }
}

// Sends out_, then the buffered body and data (as one chunk when chunking).
Error Odpoved::Odosli(std::string_view data, bool viac) {
  if (werr_) return werr_;
  if (head_) {
    telo_.clear();
    data = {};
  }
  std::string_view kusy[5];
  size_t pocet = 0;
  size_t telo = telo_.size() + data.size();
  if (chunking_ && telo > 0) {
    PridajHex(out_, telo);
    out_ += "\r\n";
  }
  kusy[pocet++] = out_;
  kusy[pocet++] = telo_;
  kusy[pocet++] = data;
  if (chunking_ && telo > 0) kusy[pocet++] = "\r\n";
  if (out_.empty() && telo == 0) return {};
  Error e = j_.Pis(std::span(kusy, pocet), viac, Drzane{data, drzitel_});
  out_.clear();
  telo_.clear();
  if (e) werr_ = e;
  return e;
}

}  // namespace http::detail
