// The request parser of a connection: the request line and header into a Request, then
// the body (Content-Length or chunked) piece by piece. Internal to the HTTP layer; the
// only user of Beast. One parser per connection, used by one thread at a time; Zacni
// readies it for the next request without freeing its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"

namespace http::detail {

// A request the server refuses before any handler sees it, answered in Go's form
// "HTTP/1.1 <status> <text>[: <detail>]" and the connection closed.
struct Odmietnutie {
  int status = 400;
  std::string detail;  // after the status text, e.g. "missing required Host header"
  // The body instead of "<status> <text>[: <detail>]" (Go's 501 for transfer encodings).
  std::string telo;
};

class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Readies the parser for a new request, read into r, whose line and header may take up
  // to limit bytes.
  void Zacni(size_t limit, Request& r);

  enum class Hlavicka { Malo, Hotova, Zla };
  struct VysledokHlavicky {
    Hlavicka stav = Hlavicka::Malo;
    // Bytes of p taken into the request (also when Malo: the line and the fields that
    // are complete); the caller drops them and passes only what follows next time.
    size_t spotrebovane = 0;
    Odmietnutie odmietnutie;  // when Zla
  };
  // Reads the line and header from p (the bytes received and not yet taken). Fills method,
  // target, proto_* and header (canonical keys) of the request as they complete.
  VysledokHlavicky CitajHlavicku(const char* p, size_t n);
  // Some of the current request's line or header has been taken.
  bool HlavickaZacata() const;

  // After the header: whether a body follows, its declared length (-1 when chunked).
  bool MaTelo() const;
  bool Chunked() const;
  int64_t ZvysokDlzky() const;  // bytes of a Content-Length body not read yet; -1 when unknown

  struct VysledokTela {
    size_t spotrebovane = 0;  // input bytes used (framing included)
    size_t vyrobene = 0;      // body bytes copied to out
    bool koniec = false;      // the body is complete
    zaklad::Error chyba;
  };
  // Decodes body bytes from p into out.
  VysledokTela CitajTelo(const char* p, size_t n, char* out, size_t out_n);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "unexpected EOF": the peer closed in the middle of a body (zaklad's, one identity with
// every other reader's).
using zaklad::ErrUnexpectedEOF;

}  // namespace http::detail

namespace http::detail {

// The checks Go's server makes once the header is read, and the fields that follow from
// it: path, raw_path, raw_query, host (Host leaves the header), content_length. Returns
// what to answer when the request must be refused.
std::optional<Odmietnutie> DoplnPoziadavku(Request& r, const Parser& p);

}  // namespace http::detail
