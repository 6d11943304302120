// The HTTP layer the program's handlers see: a request, a response writer and a handler,
// modelled on Go's net/http. The server that drives them lives in server.hpp; nothing
// here includes Beast or Asio.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/kontext.hpp"

namespace zaklad {
class Subor;  // internal/zaklad/platforma.hpp
}  // namespace zaklad

namespace http {

// Header fields in the order they were added. Keys are matched case-insensitively and
// stored in canonical form (content-type -> Content-Type).
class Header {
 public:
  Header() = default;
  Header(const Header& o) : polia_(o.polia_) {}
  Header& operator=(const Header& o) {
    polia_ = o.polia_;
    return *this;
  }
  Header(Header&&) noexcept = default;
  Header& operator=(Header&&) noexcept = default;

  // The first value, or "".
  std::string Get(std::string_view key) const;
  std::vector<std::string> Values(std::string_view key) const;
  bool Has(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  void Add(std::string_view key, std::string_view value);
  void Del(std::string_view key);
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return polia_; }
  // Removes every field but keeps the strings' storage for the fields added next (the
  // server reuses one Header for all requests of a connection).
  void Reset();

 private:
  std::vector<std::pair<std::string, std::string>> polia_;
  std::vector<std::pair<std::string, std::string>> rezerva_;
};

// textproto.CanonicalMIMEHeaderKey.
std::string CanonicalKey(std::string_view key);

// What reading a request body fails with (wrapped as "read: i/o timeout") when the client
// sends nothing of it for the server's body idle time; the connection then ends after the
// reply.
extern const zaklad::Error ErrTimeout;  // "i/o timeout"

// A request body. Read returns 0 at the end of the body.
class Body {
 public:
  virtual ~Body() = default;
  virtual zaklad::Vysledok<size_t> Read(std::span<char> buf) = 0;
};

// Reads at most limit bytes of the body (fewer when it ends first). To learn whether more
// than N bytes came, ask for N+1.
zaklad::Vysledok<std::string> CitajNajviac(Body& body, size_t limit);

struct Request {
  std::string method;
  std::string target;     // the request target as sent
  std::string path;       // its path, percent-decoded
  std::string raw_path;   // its path as sent
  std::string raw_query;  // after "?", without the fragment
  int proto_major = 1;
  int proto_minor = 1;
  Header header;
  std::string host;         // the Host header (or the host of an absolute target)
  std::string remote_addr;  // "ip:port"
  int64_t content_length = -1;  // -1 when unknown
  // Cancelled when the client goes away or the server closes.
  zaklad::Kontext ctx;
  Body* body = nullptr;  // never null while a handler runs

  // url.ParseQuery of raw_query (malformed pairs are skipped).
  std::map<std::string, std::vector<std::string>> Query() const;
};

// What a handler writes its reply through. Used only by the thread running the handler.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Headers to send; changes after the header is written have no effect.
  virtual Header& header() = 0;
  // Sends the status line and headers; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes (writing the header with 200 first if needed). A reply written in one
  // piece before the handler returns gets Content-Length; after Flush it is chunked.
  virtual zaklad::Vysledok<size_t> Write(std::string_view data) = 0;
  // Sends what is buffered to the client now.
  virtual zaklad::Error Flush() = 0;
  // Sends n bytes of an open file from offset, without copying them through user space.
  // The file may be closed once this returns.
  virtual zaklad::Vysledok<size_t> SendFile(const zaklad::Subor& subor, int64_t offset, int64_t n) = 0;
  // Write for bytes that owner keeps alive: what the client cannot take at once is sent
  // from them later, after the handler returned, instead of from a copy.
  virtual zaklad::Vysledok<size_t> WriteShared(std::string_view data, std::shared_ptr<const void> owner) {
    (void)owner;
    return Write(data);
  }
};

// Whether a route's handler may block: wait for a lock held long, a database, a child
// process, the network or a slow client, or live long (a download, an event stream).
// Blokuje::Nie handlers run on the event loop that serves the connection, together with
// every other connection of that loop, so they must answer from what they have at hand:
// bytes in memory, an open file (SendFile), a small computed reply. Blokuje::Ano handlers
// run on a thread of their own and may take as long as they like (watching Request::ctx);
// they write and flush through the ResponseWriter as usual.
enum class Blokuje : bool { Nie = false, Ano = true };

class Handler {
 public:
  virtual ~Handler() = default;
  // Called for every request: on the connection's event loop or on a thread of its own,
  // as Blokovanie says.
  virtual void ServeHTTP(ResponseWriter& w, Request& r) = 0;
  // Whether the handler of r's route may block, as declared where the route is declared.
  // Called on the event loop for every request before ServeHTTP, with the header read;
  // must not block itself. Handlers that do not say run on a thread of their own.
  virtual Blokuje Blokovanie(const Request& r) const {
    (void)r;
    return Blokuje::Ano;
  }
};

// A Handler made of a function (Go's http.HandlerFunc); it may block unless told otherwise.
class HandlerFunc final : public Handler {
 public:
  explicit HandlerFunc(std::function<void(ResponseWriter&, Request&)> f, Blokuje b = Blokuje::Ano)
      : f_(std::move(f)), blokuje_(b) {}
  void ServeHTTP(ResponseWriter& w, Request& r) override { f_(w, r); }
  Blokuje Blokovanie(const Request&) const override { return blokuje_; }

 private:
  std::function<void(ResponseWriter&, Request&)> f_;
  Blokuje blokuje_;
};

// http.Error: plain-text reply with the message and a line break.
void ErrorReply(ResponseWriter& w, std::string_view message, int status);
// http.NotFound: 404 "404 page not found".
void NotFound(ResponseWriter& w);

// http.StatusText.
std::string_view StatusText(int status);

// A body for ServeContent: an open file (sent with SendFile) or bytes in memory. The caller
// keeps the file open and the bytes alive during the call; bytes that drzitel keeps alive
// are sent without a copy even after it (WriteShared).
struct Obsah {
  int64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modtime;
  const zaklad::Subor* subor = nullptr;
  int64_t od = 0;  // where the content begins in subor (one of many files kept in it)
  std::string_view data;
  std::shared_ptr<const void> drzitel;
};

// http.ServeContent: HEAD, single and multiple ranges, If-Match, If-None-Match,
// If-Modified-Since, If-Unmodified-Since, If-Range, 304/412/416, Last-Modified.
// The caller sets Content-Type (and ETag, if any) before; a missing Content-Type becomes
// the type of the name's extension or application/octet-stream.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, const Obsah& obsah);

// HTTP date: "Mon, 02 Jan 2006 15:04:05 GMT"; parsing also takes the RFC 850 and asctime forms.
std::string FormatHttpDate(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view s);

}  // namespace http
