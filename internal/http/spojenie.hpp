// One client connection as the thread serving its current request sees it: the bytes
// read but not yet parsed, the parser, the request, its body and the response writer.
// Internal to the HTTP layer and free of Asio; the server (server.cpp) derives its
// connection from Jadro and drives it.
//
// Threads: one thread at a time works on a connection (its event loop, or the pool thread
// running a handler that may block). The fields marked atomic are also read by the loop
// while a pool thread has the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <span>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/http/parser.hpp"

namespace http::detail {

// Bytes received and not yet consumed, in one growable block.
class Vstup {
 public:
  const char* data() const { return buf_.data() + zac_; }
  size_t size() const { return kon_ - zac_; }
  void Spotrebuj(size_t n) {
    zac_ += n;
    if (zac_ == kon_) zac_ = kon_ = 0;
  }
  // Room for at least min more bytes at the end (moving or growing the block).
  std::span<char> Miesto(size_t min);
  void Pridaj(size_t n) { kon_ += n; }
  // Gives back a block grown by one large request.
  void Zmensi(size_t na);

 private:
  std::vector<char> buf_;
  size_t zac_ = 0, kon_ = 0;
};

// Reply bytes the socket did not take at once, for a connection served on its event loop:
// copies of small pieces, views of bytes their owner keeps alive, ranges of open files
// (on a descriptor of their own). Sent as the socket finds room.
class Vystup {
 public:
  Vystup() = default;
  Vystup(const Vystup&) = delete;
  Vystup& operator=(const Vystup&) = delete;
  ~Vystup() { Zahod(); }

  bool Prazdny() const { return kusy_.empty(); }
  void Pridaj(std::string_view data, const std::shared_ptr<const void>* drzitel = nullptr);
  zaklad::Error PridajSubor(int subor_fd, int64_t offset, int64_t n);
  // Sends what the socket takes now; true when nothing is left.
  zaklad::Vysledok<bool> Posli(int fd);
  void Zahod();

 private:
  struct Kus {
    std::string vlastne;  // a copy, or empty
    std::string_view data;
    std::shared_ptr<const void> drzitel;
    int subor = -1;
    int64_t offset = 0, n = 0;
  };
  std::deque<Kus> kusy_;
};

// Body bytes that drzitel keeps alive after the handler returns.
struct Drzane {
  std::string_view data;
  const std::shared_ptr<const void>* drzitel = nullptr;
};

class Jadro;

// The body of the current request: reads through the parser from the buffered bytes and
// then from the socket. Sends "100 Continue" first when the client asked for it.
class Telo final : public Body {
 public:
  explicit Telo(Jadro& j) : j_(j) {}
  void Zacni(bool expect_continue);
  zaklad::Vysledok<size_t> Read(std::span<char> buf) override;

  bool Koniec() const { return koniec_; }
  bool CakaNaContinue() const { return expect_ && !continue_poslane_; }
  enum class Zvysok { Precitany, PrilisVela, Chyba };
  // Reads and drops what is left of the body, at most limit bytes.
  Zvysok Zahod(size_t limit);

 private:
  Jadro& j_;
  bool koniec_ = true;
  bool expect_ = false;
  bool continue_poslane_ = false;
  zaklad::Error chyba_;
};

// The ResponseWriter of the current request, with Go's rules for the status line,
// Content-Length, chunking, keep-alive and Connection headers.
class Odpoved final : public ResponseWriter {
 public:
  explicit Odpoved(Jadro& j) : j_(j) {}
  void Zacni();

  Header& header() override { return hlavicka_; }
  void WriteHeader(int status) override;
  zaklad::Vysledok<size_t> Write(std::string_view data) override;
  zaklad::Error Flush() override;
  zaklad::Vysledok<size_t> SendFile(const zaklad::Subor& subor, int64_t offset, int64_t n) override;
  zaklad::Vysledok<size_t> WriteShared(std::string_view data, std::shared_ptr<const void> owner) override;

  // The handler has returned: send the rest and finish the reply.
  void Dokonci();
  // The handler threw: answer 500 when nothing has gone out yet, else cut the reply off.
  void Zlyhal();
  // The handler asked for the reply to be cut off: no error answer, the connection ends.
  void Prerus();
  bool HlavickaOdoslana() const { return odoslana_; }
  // Whether the connection may carry another request.
  bool Pokracovat() const;
  // For the HTTP layer's own code that moves body bytes into the client's socket itself
  // (the reverse proxy passes them from its target's socket without copying): the
  // connection when that may be done now (on a pool thread, after Flush, the reply not
  // chunked, not HEAD, no write failed), else null. What it sent is counted with Poslane,
  // so that a reply shorter than its Content-Length still ends the connection.
  Jadro* PriamoNaSoket();
  void Poslane(int64_t n) { zapisane_ += n; }

 private:
  void PripravHlavicku(bool hotovy);
  void ChunkZTela();
  void ZapisHlavicky(const Header& h, std::string& out);
  zaklad::Error Odosli(std::string_view data, bool viac = false);

  Jadro& j_;
  Header hlavicka_;
  Header odoslana_hlavicka_;  // as it was at WriteHeader
  std::vector<uint32_t> poradie_;
  int status_ = 0;
  bool odoslana_ = false;  // the status line and header are built (in out_ or sent)
  bool chunking_ = false;
  bool zavriet_ = false;
  bool head_ = false;
  int64_t content_length_ = -1;
  int64_t zapisane_ = 0;
  int64_t head_bajty_ = 0;  // body bytes of a HEAD reply, counted, never sent
  zaklad::Error werr_;
  std::string telo_;  // body bytes not yet sent (unframed)
  std::string out_;   // header and chunk framing not yet sent
  const std::shared_ptr<const void>* drzitel_ = nullptr;  // of the data WriteShared passes on
};

// The parts of a connection its request's code works with.
class Jadro {
 public:
  Jadro();
  virtual ~Jadro();
  Jadro(const Jadro&) = delete;
  Jadro& operator=(const Jadro&) = delete;

  int fd = -1;
  const std::function<void(std::string_view)>* log = nullptr;
  size_t max_hlavicka = 0;
  // Longest wait for the next bytes of a request body.
  std::chrono::nanoseconds cakanie_tela = std::chrono::seconds(10);
  // Longest a reply may wait for a client that reads none of it.
  std::chrono::nanoseconds cakanie_zapisu = std::chrono::seconds(60);
  Vstup vstup;
  Parser parser;
  Request req;
  Telo telo{*this};
  Odpoved odpoved{*this};
  // Cleared while the server shuts down: replies then close their connection.
  const std::atomic<bool>* keep_alive = nullptr;
  // The request body has been read to its end (watched by the server).
  std::atomic<bool> telo_precitane{true};
  // The handler runs on the connection's event loop: sending never waits, what the socket
  // does not take goes to vystup.
  bool na_slucke = false;
  Vystup vystup;

  void Loguj(std::string_view sprava) const;
  // Sends the pieces (on a pool thread waiting while the socket is full).
  zaklad::Error Pis(std::span<const std::string_view> kusy, bool viac, Drzane drzane = {});
  // Sends n bytes of the file from offset; fewer when the file ends first.
  zaklad::Vysledok<int64_t> PosliSubor(const zaklad::Subor& subor, int64_t offset, int64_t n);

 private:
  void ZapisZlyhal(const zaklad::Error& e);
};

inline Jadro* Odpoved::PriamoNaSoket() {
  const bool moze = odoslana_ && !chunking_ && !head_ && !werr_ && out_.empty() && telo_.empty() && !j_.na_slucke;
  return moze ? &j_ : nullptr;
}

// Reports the server's own trouble through Moznosti::log, or to standard error without one.
void Loguj(const std::function<void(std::string_view)>& log, std::string_view sprava);

// Sizes of the buffering: a reply kept whole until the handler returns (so that it gets
// a Content-Length), and small writes gathered into one send.
inline constexpr size_t kCelaOdpoved = 1 << 20;
inline constexpr size_t kMalyZapis = 16 << 10;
// How much of an unread request body is read and dropped to keep the connection.
inline constexpr size_t kZahodTela = 256 << 10;

}  // namespace http::detail
