/*
 * The tests drive the HTTP server over loopback sockets: a test starts a TestServer with a
 * handler, sends raw request bytes through a Klient and checks the reply, often byte for byte.
 * Smerovac is the shared handler, choosing its behaviour by path, while tests that need options,
 * captured fields or exceptions pass a lambda. State that a handler or log callback shares with
 * the test body is guarded by a mutex, because the server runs them on its own threads. Several
 * cases share one connection on purpose, so a reply with wrong framing also spoils the exchanges
 * after it. The last tests work on Listener and Server directly, covering bind errors and the
 * shutdown result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "internal/http/httptest/testovaci_klient.hpp"
#include "internal/http/reverse_proxy.hpp"

namespace http {

using zaklad::Is;
namespace {

using namespace std::chrono_literals;
using httptest::Get;
using httptest::Klient;
using httptest::TestServer;

// "Date: ..." replaced by "Date: D" so that replies can be compared whole.
std::string BezDatumu(std::string s) {
  // Only the first Date field is touched. A reply without one comes back unchanged and then fails
  // the comparison with a text that holds "Date: D".
  size_t i = s.find("\r\nDate: ");
  if (i == std::string::npos) return s;
  // The searched text is eight characters long, CR LF and "Date: ", so zac is the first character
  // of the value and kon the CR that ends it.
  size_t zac = i + 8, kon = s.find("\r\n", zac);
  // A value that is not a well-formed date stays in place, so a broken Date shows up as a mismatch
  // instead of being hidden by the "D".
  if (kon == std::string::npos || !httptest::JeDatum(std::string_view(s).substr(zac, kon - zac))) return s;
  return s.replace(zac, kon - zac, "D");
}

// "127.0.0.1:" and a port number.
bool JeLoopbackAdresa(std::string_view a) {
  constexpr std::string_view kIp = "127.0.0.1:";
  // The size check is needed because find_first_not_of on an empty rest also gives npos, which
  // would let an address without a port pass.
  if (!a.starts_with(kIp) || a.size() == kIp.size()) return false;
  return a.substr(kIp.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// The tests that run with the handler in both places: on a thread of its own and on the
// connection's event loop, where replies the socket cannot take at once are queued.
constexpr Blokuje kObeMiesta[] = {Blokuje::Ano, Blokuje::Nie};

// Reads at most 10 MiB. A read error is turned into the reply text, so a test can see from the
// client what the handler got, as in "chyba: unexpected EOF".
std::string Echo(Request& r) {
  auto telo = CitajNajviac(*r.body, 10 << 20);
  return telo ? *telo : "chyba: " + telo.error().Text();
}

// The handler used by most tests, by path.
void Smerovac(ResponseWriter& w, Request& r) {
  // Neither /prazdny nor /ignoruj reads the request body, and /prazdny does not write either,
  // which leaves the status and length to the server. In /prud the Flush sends the header before
  // the full length is known, which forces chunked framing in HTTP/1.1.
  if (r.path == "/echo") {
    (void)w.Write(Echo(r));
  } else if (r.path == "/prazdny") {
  } else if (r.path == "/ignoruj") {
    (void)w.Write("ignorované");
  } else if (r.path == "/prud") {
    (void)w.Write("prvy ");
    (void)w.Flush();
    (void)w.Write("druhy");
  } else if (r.path == "/204") {
    // A 204 has no body, so the expected reply carries neither Content-Length nor
    // Transfer-Encoding.
    w.WriteHeader(204);
  } else if (r.path == "/hlavicky") {
    w.header().Set("Content-Type", "text/plain");
    w.header().Add("X-B", "2");
    // The line break inside the value must not start a new field. The ends are trimmed and CR and
    // LF each become a space, so with the space already there "1" and "Injected" end up three
    // spaces apart. The name goes out as X-A.
    w.header().Add("x-a", " 1 \r\nInjected: yes ");
    // A name with a space is not a valid field name, and the expected reply leaves the field out
    // altogether.
    w.header().Add("Bad Key", "z");
    (void)w.Write("ahoj");
  } else if (r.path == "/404") {
    NotFound(w);
  } else if (r.path == "/403") {
    // Both fields describe a body that is not sent, and ErrorReply has to replace them. The reply
    // must say text/plain and length 11: the eight letters take ten bytes in UTF-8, as á and é
    // need two each, and the newline is one more.
    w.header().Set("Content-Length", "999");
    w.header().Set("Content-Type", "application/json");
    ErrorReply(w, "zakázané", 403);
  } else {
    (void)w.Write("ok");
  }
}

// All requests of one round go over a single connection, so each reply must end exactly where the
// next begins. The 417 case has to stay last because it closes the connection.
TEST(Server, ExactReplies) {
  for (Blokuje b : kObeMiesta) {
    SCOPED_TRACE(b == Blokuje::Ano ? "on a thread" : "on the loop");
    TestServer s(Smerovac, {}, b);
    Klient k(s.port());
    struct {
      std::string poziadavka, odpoved;
      // Tells the client not to wait for a body. The reply to HEAD /ok announces Content-Length 2
      // but sends no bytes after the header, and without this flag the client would take the
      // length at its word.
      bool head = false;
    } pripady[] = {
        {Get("/hlavicky"),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: 1   Injected: yes\r\nX-B: 2\r\nDate: D\r\n"
         "Content-Length: 4\r\n\r\nahoj"},
        {Get("/prazdny"), "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
        {Get("/prazdny", "", "HEAD"), "HTTP/1.1 200 OK\r\nDate: D\r\n\r\n", true},
        {Get("/ok", "", "HEAD"), "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2\r\n\r\n", true},
        {Get("/204"), "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n"},
        {Get("/prud"),
         "HTTP/1.1 200 OK\r\nDate: D\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nprvy \r\n5\r\ndruhy\r\n0\r\n\r\n"},
        {Get("/404"),
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Date: D\r\nContent-Length: 19\r\n\r\n404 page not found\n"},
        {Get("/403"),
         "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Date: D\r\nContent-Length: 11\r\n\r\nzakázané\n"},
        {Get("/ok", "Expect: niečo\r\n"), "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: D\r\n"
                                          "Content-Length: 0\r\n\r\n"},
    };
    for (const auto& p : pripady) {
      auto o = k.Ziadaj(p.poziadavka, p.head);
      // The date is checked on its own first, since the comparison below sees only the "D".
      EXPECT_TRUE(httptest::JeDatum(o.Pole("Date"))) << o.surove;
      EXPECT_EQ(BezDatumu(o.surove), p.odpoved);
    }
    // The 417 closed the connection.
    EXPECT_TRUE(k.Zatvorene(2s));
  }
}

TEST(Server, RequestFields) {
  // The handler writes videny and query on the server's side while the test reads them here, so
  // both take mu. They are declared before the server and so outlive it.
  std::mutex mu;
  Request videny;
  std::map<std::string, std::vector<std::string>> query;
  TestServer s([&](ResponseWriter& w, Request& r) {
    {
      // The lock covers only the copying and is released before the reply is written. Once the
      // client has its reply, the fields are already stored.
      std::lock_guard lock(mu);
      videny.method = r.method;
      videny.target = r.target;
      videny.path = r.path;
      videny.raw_path = r.raw_path;
      videny.raw_query = r.raw_query;
      videny.header = r.header;
      videny.host = r.host;
      videny.remote_addr = r.remote_addr;
      videny.content_length = r.content_length;
      videny.proto_minor = r.proto_minor;
      query = r.Query();
    }
    (void)w.Write(Echo(r));
  });
  Klient k(s.port());
  auto o = k.Ziadaj(
      "PUT /a%2Fb/../%C4%8D?x=1&y=%zz&x=2 HTTP/1.1\r\nHost: example.com:8471\r\nuser-agent: t\r\nX-M: 1\r\n"
      "x-m:  2 \r\nContent-Length: 3\r\nPragma: no-cache\r\n\r\nabc");
  EXPECT_EQ(o.telo, "abc");
  std::unique_lock lock(mu);
  EXPECT_EQ(videny.method, "PUT");
  EXPECT_EQ(videny.target, "/a%2Fb/../%C4%8D?x=1&y=%zz&x=2");
  // The path is decoded but not cleaned: %2F becomes a slash, %C4%8D becomes č, and ".." stays.
  // Only raw_path still shows which slash was escaped.
  EXPECT_EQ(videny.path, "/a/b/../č");
  EXPECT_EQ(videny.raw_path, "/a%2Fb/../%C4%8D");
  EXPECT_EQ(videny.raw_query, "x=1&y=%zz&x=2");
  // The pair y=%zz is dropped for its invalid escape without failing the request, and the two
  // values of x keep their order.
  EXPECT_EQ(query, (std::map<std::string, std::vector<std::string>>{{"x", {"1", "2"}}}));
  EXPECT_EQ(videny.host, "example.com:8471");
  // The host is moved out of the header into its own field, so a handler finds it in one place
  // only.
  EXPECT_FALSE(videny.header.Has("Host"));
  EXPECT_EQ(videny.header.Get("User-Agent"), "t");
  EXPECT_EQ(videny.header.Values("X-M"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(videny.header.Get("Cache-Control"), "no-cache");
  EXPECT_EQ(videny.content_length, 3);
  EXPECT_EQ(videny.proto_minor, 1);
  EXPECT_TRUE(JeLoopbackAdresa(videny.remote_addr)) << videny.remote_addr;

  // The handler locks mu for the next request. Holding it here would block the handler while the
  // client waits for the reply.
  lock.unlock();

  // An absolute target names the host itself.
  k.Ziadaj("GET http://iny:1/p?q HTTP/1.1\r\nHost: ignorovany\r\n\r\n");
  lock.lock();
  EXPECT_EQ(videny.host, "iny:1");
  EXPECT_EQ(videny.path, "/p");
  EXPECT_EQ(videny.content_length, 0);
}

TEST(Server, KeepAliveAndPipelining) {
  for (Blokuje b : kObeMiesta) {
    SCOPED_TRACE(b == Blokuje::Ano ? "on a thread" : "on the loop");
    TestServer s(Smerovac, {}, b);
    Klient k(s.port());
    for (int i = 0; i < 3; ++i) {
      auto o = k.Ziadaj(Get("/ok"));
      EXPECT_EQ(o.status, 200);
      EXPECT_EQ(o.telo, "ok");
      // In HTTP/1.1 a connection persists by default, so the reply does not mention it.
      EXPECT_FALSE(o.Ma("Connection"));
    }
    // Four requests leave in one send. The server must take exactly the two body bytes "xy" and
    // treat what follows as the next request line, and the replies must come in the order of the
    // requests.
    k.Posli(Get("/ok") + Get("/prazdny") + "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nxy" + Get("/ok"));
    EXPECT_EQ(k.Citaj().telo, "ok");
    EXPECT_EQ(k.Citaj().Pole("Content-Length"), "0");
    EXPECT_EQ(k.Citaj().telo, "xy");
    EXPECT_EQ(k.Citaj().telo, "ok");
    // Nothing may follow the fourth reply, for instance a stray answer to leftover bytes.
    EXPECT_TRUE(k.Ticho());
  }
}

TEST(Server, ConnectionCloseAndHttp10) {
  TestServer s(Smerovac);
  {
    Klient k(s.port());
    auto o = k.Ziadaj(Get("/ok", "Connection: close\r\n"));
    EXPECT_EQ(BezDatumu(o.surove), "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    EXPECT_TRUE(k.Zatvorene(2s));
  }
  {
    Klient k(s.port());
    // HTTP/1.0 needs no Host field, and closing is its default, so the reply closes without a
    // Connection field.
    auto o = k.Ziadaj("GET /ok HTTP/1.0\r\n\r\n");
    EXPECT_EQ(BezDatumu(o.surove), "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_TRUE(k.Zatvorene(2s));
  }
  {
    Klient k(s.port());
    for (int i = 0; i < 2; ++i) {
      // An HTTP/1.0 client must ask for persistence, and the reply has to confirm it. The second
      // round proves that the connection really stayed open.
      auto o = k.Ziadaj("GET /ok HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
      EXPECT_EQ(BezDatumu(o.surove),
                "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
    }
    // A streamed reply cannot be delimited in HTTP/1.0 but by the end of the connection.
    k.Posli("GET /prud HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(BezDatumu(k.CitajVsetko()), "HTTP/1.0 200 OK\r\nDate: D\r\n\r\nprvy druhy");
  }
}

TEST(Server, ExpectContinue) {
  TestServer s(Smerovac);
  Klient k(s.port());
  // The body is held back on purpose. The handler's first read is what makes the server send the
  // 100, so the reply to this header alone is the interim line.
  k.Posli("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(k.CitajPo("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  k.Posli("hello");
  auto o = k.Citaj();
  EXPECT_EQ(o.telo, "hello");
  EXPECT_FALSE(o.Ma("Connection"));
  EXPECT_EQ(k.Ziadaj(Get("/ok")).telo, "ok");

  // A handler that does not read: no 100, and the connection ends after the reply.
  k.Posli("POST /ignoruj HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // The first thing read is the final 200, which shows that no 100 came before it. The five
  // announced bytes may or may not still arrive, so the connection cannot be reused.
  auto i = k.Citaj();
  EXPECT_EQ(i.status, 200);
  EXPECT_EQ(i.Pole("Connection"), "close");
  EXPECT_TRUE(k.Zatvorene(2s));
}

TEST(Server, RequestBodies) {
  TestServer s(Smerovac);
  Klient k(s.port());
  // The chunk extension and the trailer field belong to the framing and must not reach the
  // handler. If the trailer were not consumed, the GET right behind it would be misread.
  k.Posli(
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n" +
      Get("/ok"));
  EXPECT_EQ(k.Citaj().telo, "hello world");
  EXPECT_EQ(k.Citaj().telo, "ok");

  // A body the handler left unread is read and dropped when it is small ...
  k.Posli("POST /ignoruj HTTP/1.1\r\nHost: x\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'x'));
  auto o = k.Citaj();
  EXPECT_FALSE(o.Ma("Connection"));
  EXPECT_EQ(k.Ziadaj(Get("/ok")).telo, "ok");
  // ... and ends the connection when it is large.
  k.Posli("POST /ignoruj HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000, 'x'));
  auto velke = k.Citaj();
  EXPECT_EQ(velke.Pole("Connection"), "close");
  EXPECT_TRUE(k.Zatvorene(2s));

  // A body cut short is an error for the handler, and the connection ends.
  Klient k2(s.port());
  k2.Posli("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  // Closes only the sending direction: the server sees the end after 3 of 10 bytes, while the
  // client can still read the reply.
  k2.ZavriZapis();
  EXPECT_EQ(k2.Citaj().telo, "chyba: unexpected EOF");
  EXPECT_TRUE(k2.Zatvorene(2s));
}

TEST(Server, StalledBodiesEnd) {
  Moznosti m;
  m.read_body_idle_timeout = 300ms;
  TestServer s(
      [](ResponseWriter& w, Request& r) {
        if (r.path == "/ignoruj") return (void)w.Write("ignorované");
        auto telo = CitajNajviac(*r.body, 1 << 20);
        // The "ok " prefix keeps a served body apart from an error text, so an empty body gives
        // "ok ".
        if (telo) return (void)w.Write("ok " + *telo);
        (void)w.Write(telo.error().Text() + (Is(telo.error(), ErrTimeout) ? " (ErrTimeout)" : ""));
      },
      m);
  // A body that stops coming ends with a read error for the handler after the idle
  // time, long before the client would give up (5 s), and the connection closes.
  const std::string zaseknute[] = {
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n",
  };
  for (const auto& z : zaseknute) {
    Klient k(s.port(), 5s);
    k.Posli(z);
    auto o = k.Citaj();
    // In the third case the handler's read first draws a 100, and the body that should follow is
    // never sent. The reply wanted here is the one after it.
    if (o.status == 100) o = k.Citaj();
    EXPECT_EQ(o.telo, "read: i/o timeout (ErrTimeout)") << z;
    EXPECT_TRUE(k.Zatvorene(2s)) << z;
  }

  // The time is between pieces, not for the whole body: a slow but steady client is served
  // and keeps its connection.
  Klient pomaly(s.port(), 5s);
  pomaly.Posli("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 8\r\n\r\n");
  // Eight pieces 100 ms apart take about 800 ms in all, well over the 300 ms limit, but no single
  // gap reaches it.
  for (char c : std::string_view("abcdefgh")) {
    std::this_thread::sleep_for(100ms);
    pomaly.Posli(std::string(1, c));
  }
  EXPECT_EQ(pomaly.Citaj().telo, "ok abcdefgh");
  EXPECT_EQ(pomaly.Ziadaj(Get("/ok")).telo, "ok ");

  // The rest of a body the handler left unread is dropped for that long at most, however
  // steadily it trickles: the reply comes, and the connection closes.
  Klient kvapka(s.port(), 5s);
  kvapka.Posli("POST /ignoruj HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
  // At most 200 of the 1000 announced bytes are sent over about 10 s, so the body never completes
  // and no gap reaches the idle time. The thread is declared after kvapka, so it is stopped and
  // joined before the client goes away. A failed send ends it early once the server has closed.
  std::jthread kvapky([&](std::stop_token stop) {
    for (int i = 0; i < 200 && !stop.stop_requested(); ++i) {
      if (!kvapka.SkusPoslat("x")) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  auto o = kvapka.Citaj();
  EXPECT_EQ(o.telo, "ignorované");
  EXPECT_EQ(o.Pole("Connection"), "close");
  EXPECT_TRUE(kvapka.Zatvorene(2s));
}

TEST(Server, LargeReplies) {
  for (Blokuje b : kObeMiesta) {
    SCOPED_TRACE(b == Blokuje::Ano ? "on a thread" : "on the loop");
    TestServer s([](ResponseWriter& w, Request& r) {
      // The query is the wanted length in bytes, as in /?900000.
      size_t n = std::stoul(r.raw_query);
      if (r.path == "/dlzka") w.header().Set("Content-Length", std::to_string(n));
      std::string kus(64 << 10, 'x');
      for (size_t i = 0; i < n; i += kus.size()) {
        // The first byte of each 64 KiB piece is a letter that moves on with the piece, so lost or
        // swapped pieces show. Piece 5 starts at 65536 * 5 with 'a' + 5, which is 'f'.
        kus[0] = static_cast<char>('a' + (i / kus.size()) % 26);
        (void)w.Write(std::string_view(kus).substr(0, std::min(kus.size(), n - i)));
      }
    }, {}, b);
    Klient k(s.port());
    auto male = k.Ziadaj(Get("/?900000"));
    // The handler set no length, so the server must have held the whole reply back to count it.
    // The reply of 3000000 bytes below is too large for that and goes out chunked.
    EXPECT_EQ(male.Pole("Content-Length"), "900000");
    EXPECT_EQ(male.telo.size(), 900000u);
    auto velke = k.Ziadaj(Get("/?3000000"));
    EXPECT_TRUE(velke.chunked);
    EXPECT_EQ(velke.telo.size(), 3000000u);
    EXPECT_EQ(velke.telo[0], 'a');
    EXPECT_EQ(velke.telo[65536 * 5], 'f');
    // A length set by the handler replaces chunking, however large the body.
    auto dlzka = k.Ziadaj(Get("/dlzka?3000000"));
    EXPECT_FALSE(dlzka.chunked);
    EXPECT_EQ(dlzka.telo.size(), 3000000u);
  }
}

TEST(Server, SendFile) {
  for (Blokuje b : kObeMiesta) {
    SCOPED_TRACE(b == Blokuje::Ano ? "on a thread" : "on the loop");
    std::string obsah;
    // The byte at offset i is the digit i % 10, so the slice from offset 5 begins with "567" and a
    // wrong offset is noticed.
    for (int i = 0; i < 300000; ++i) obsah += static_cast<char>('0' + i % 10);
    auto subor = httptest::DocasnySubor("gv-sendfile", obsah);
    ASSERT_TRUE(subor) << subor.error().Text();
    const zaklad::Subor& fd = *subor;

    // The handler uses fd and obsah by reference; both are declared before the server and so
    // outlive it.
    TestServer s([&](ResponseWriter& w, Request& r) {
      if (r.path == "/malo") {
        (void)w.SendFile(fd, 5, 100);
      } else if (r.path == "/kratky") {
        // The header promises 400000 bytes but the file has 300000. SendFile must report the
        // failure, and since the promised length cannot be met, the connection has to end.
        w.header().Set("Content-Length", "400000");
        auto v = w.SendFile(fd, 0, 400000);
        EXPECT_FALSE(v);
      } else {
        (void)w.Write("zac:");
        (void)w.SendFile(fd, 0, static_cast<int64_t>(obsah.size()));
        (void)w.Write(":kon");
      }
    }, {}, b);
    Klient k(s.port());
    auto malo = k.Ziadaj(Get("/malo"));
    EXPECT_EQ(malo.Pole("Content-Length"), "100");
    EXPECT_EQ(malo.telo, obsah.substr(5, 100));
    auto velky = k.Ziadaj(Get("/velky"));
    // Written text and file content must keep their order in one body. It is chunked although the
    // total is only 300008 bytes, fewer than the 900000 that got a Content-Length in LargeReplies.
    EXPECT_TRUE(velky.chunked);
    EXPECT_EQ(velky.telo, "zac:" + obsah + ":kon");
    // A file shorter than promised: the client gets what there is, then the end.
    Klient k2(s.port());
    k2.Posli(Get("/kratky"));
    std::string vsetko = k2.CitajVsetko();
    EXPECT_NE(vsetko.find("Content-Length: 400000\r\n"), std::string::npos);
    // What follows the blank line is the body; the 4 is the length of CR LF CR LF.
    EXPECT_EQ(vsetko.size() - vsetko.find("\r\n\r\n") - 4, obsah.size());
  }
}

TEST(Server, HandlerExceptions) {
  std::mutex mu;
  std::vector<std::string> zaznamy;
  Moznosti m;
  // The callback runs on the server's side and fills zaznamy by reference, so the list and its
  // mutex are declared before the server.
  m.log = [&](std::string_view s) {
    std::lock_guard lock(mu);
    zaznamy.emplace_back(s);
  };
  TestServer s(
      [](ResponseWriter& w, Request& r) {
        if (r.path == "/po") {
          (void)w.Write("kus");
          (void)w.Flush();
        } else {
          w.header().Set("X-Zahodene", "1");
          (void)w.Write("zahodene");
        }
        // What the client gets depends on whether anything was sent. Before a flush the header and
        // the buffered text are thrown away and a clean 500 takes their place; after one the
        // status is already out and the reply can only be cut.
        throw std::runtime_error("boom");
      },
      m);
  Klient k(s.port());
  auto o = k.Ziadaj(Get("/pred"));
  EXPECT_EQ(BezDatumu(o.surove),
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 22\r\nConnection: close\r\n\r\n"
            "Internal Server Error\n");
  EXPECT_TRUE(k.Zatvorene(2s));

  Klient k2(s.port());
  k2.Posli(Get("/po"));
  std::string cast = k2.CitajVsetko();
  EXPECT_NE(cast.find("3\r\nkus\r\n"), std::string::npos);
  // Without the closing zero chunk the client can tell that the reply is incomplete. Ending it
  // normally would pass a truncated body off as a whole one.
  EXPECT_EQ(cast.find("0\r\n\r\n"), std::string::npos) << cast;

  std::lock_guard lock(mu);
  // Both connections have ended by now, and each failure must have left one line. The first
  // belongs to /pred.
  ASSERT_EQ(zaznamy.size(), 2u);
  constexpr std::string_view kZaciatok = "http: panic serving ", kKoniec = ": boom";
  std::string_view z = zaznamy[0];
  ASSERT_TRUE(z.starts_with(kZaciatok) && z.ends_with(kKoniec)) << z;
  // Cutting off the fixed beginning and end leaves the client's address, whose port differs on
  // each run.
  EXPECT_TRUE(JeLoopbackAdresa(z.substr(kZaciatok.size(), z.size() - kZaciatok.size() - kKoniec.size()))) << z;
}

// A handler that cuts its reply off on purpose (as the proxy does when its target breaks
// midway) ends the connection: no error answer after the fact, no log line, on the loop and
// on a thread alike.
TEST(Server, AbortedReplyIsCutQuietly) {
  for (Blokuje b : {Blokuje::Nie, Blokuje::Ano}) {
    SCOPED_TRACE(b == Blokuje::Ano ? "thread" : "loop");
    std::mutex mu;
    std::vector<std::string> zaznamy;
    Moznosti m;
    m.log = [&](std::string_view s) {
      std::lock_guard lock(mu);
      zaznamy.emplace_back(s);
    };
    TestServer s(
        [](ResponseWriter& w, Request& r) {
          // Promises 100 bytes and writes 3, so the client could not mistake the cut reply for a
          // complete one.
          w.header().Set("Content-Length", "100");
          (void)w.Write("kus");
          if (r.path == "/po") (void)w.Flush();
          throw PrerusenaOdpoved();
        },
        m, b);
    struct {
      const char* cesta;
      bool kus;  // the flushed part reached the client
    } pripady[] = {{"/pred", false}, {"/po", true}};
    for (const auto& p : pripady) {
      SCOPED_TRACE(p.cesta);
      Klient k(s.port());
      k.Posli(Get(p.cesta));
      const std::string prijate = k.CitajVsetko();
      EXPECT_EQ(prijate.find("500"), std::string::npos) << prijate;
      // Without the flush nothing at all may arrive, not even the header. With it the data ends
      // right after "kus".
      EXPECT_EQ(prijate.ends_with("kus"), p.kus) << prijate;
      if (!p.kus) {
        EXPECT_EQ(prijate, "");
      }
    }
    std::lock_guard lock(mu);
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(zaznamy.empty()) << zaznamy.front();
  }
}

TEST(Server, MalformedRequests) {
  TestServer s(Smerovac);
  // Builds the expected refusal. The body repeats the status text unless another is given, as for
  // 501. There is no Date and no Content-Length: the end of the connection ends the body.
  auto chyba = [](std::string_view stav, std::string_view telo = {}) {
    std::string out = "HTTP/1.1 " + std::string(stav) +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    out += telo.empty() ? stav : telo;
    return out;
  };
  struct {
    std::string poziadavka, odpoved;
  } pripady[] = {
      {"GARBAGE\r\n\r\n", chyba("400 Bad Request")},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad Header: v\r\n\r\n", chyba("400 Bad Request")},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", chyba("400 Bad Request")},
      {"GET /a%2 HTTP/1.1\r\nHost: x\r\n\r\n", chyba("400 Bad Request")},
      {"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", chyba("400 Bad Request")},
      {"GET relative HTTP/1.1\r\nHost: x\r\n\r\n", chyba("400 Bad Request")},
      {"GET / HTTP/1.1\r\n\r\n", chyba("400 Bad Request: missing required Host header")},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", chyba("400 Bad Request: malformed Host header")},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", chyba("400 Bad Request")},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", chyba("505 HTTP Version Not Supported: unsupported protocol version")},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
       chyba("501 Not Implemented", "Unsupported transfer encoding")},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
       chyba("400 Bad Request")},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1, 2\r\n\r\nab", chyba("400 Bad Request")},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", chyba("400 Bad Request")},
  };
  for (const auto& p : pripady) {
    // Each refusal closes its connection, so every case needs a new client.
    Klient k(s.port());
    k.Posli(p.poziadavka);
    EXPECT_EQ(k.CitajVsetko(), p.odpoved) << p.poziadavka;
  }
  // A control character in a header value.
  Klient k(s.port());
  // The escape \x01 takes all hex digits that follow it. It ends here because z is not one; a
  // letter from a to f would change the byte.
  k.Posli(std::string("GET / HTTP/1.1\r\nHost: x\r\nX: a\x01z\r\n\r\n"));
  EXPECT_TRUE(k.CitajVsetko().starts_with("HTTP/1.1 400 Bad Request")) << "control character";

  // The server goes on serving.
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/ok")).telo, "ok");
}

TEST(Server, HeaderSizeLimit) {
  Moznosti m;
  // With a limit of 1024, a field of 4000 bytes still passes and one of 20000 does not.
  m.max_header_bytes = 1024;
  TestServer s(Smerovac, m);
  // Like Go, a little more than the limit is let through.
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/ok", "X-Dlhe: " + std::string(4000, 'a') + "\r\n")).status, 200);

  Klient k(s.port());
  try {
    k.Posli(Get("/ok", "X-Dlhe: " + std::string(20000, 'a') + "\r\n"));
  } catch (const std::exception&) {
    // The server may stop reading before all was sent.
  }
  // The refusal must be readable even when the send above failed halfway.
  EXPECT_EQ(k.CitajVsetko(),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\n\r\n431 Request Header Fields Too Large");
}

TEST(Server, HeaderArrivingInPieces) {
  TestServer s([](ResponseWriter& w, Request& r) { (void)w.Write(r.method + " " + r.path + " " + r.header.Get("X-A")); });
  // The text is 54 bytes long: the request line ends at 21, Host at 30, X-A at 44, X-B at 52. So a
  // cut at 36 falls after the "h" of "hodnota", and cuts at 43 and 53 part a CR from its LF.
  const std::string poziadavka = "GET /cesta HTTP/1.1\r\nHost: x\r\nX-A: hodnota\r\nX-B: 2\r\n\r\n";
  // Cut after the request line, inside a field name, inside a value, at a line's end and
  // inside the closing blank line; each piece arrives on its own.
  const std::vector<size_t> rezy[] = {{21}, {30}, {36}, {43}, {poziadavka.size() - 1}, {5, 21, 33, 50}};
  for (const auto& r : rezy) {
    Klient k(s.port());
    size_t od = 0;
    // Cuts are offsets from the start of the request and must ascend, since each piece runs from
    // the previous cut to this one.
    for (size_t rez : r) {
      k.Posli(std::string_view(poziadavka).substr(od, rez - od));
      od = rez;
      // The pause keeps TCP from joining the pieces, and the check after it shows that the server
      // does not answer a header that is still incomplete.
      std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(k.Ticho()) << rez;
    }
    k.Posli(std::string_view(poziadavka).substr(od));
    auto o = k.Citaj();
    EXPECT_EQ(o.status, 200) << r[0];
    EXPECT_EQ(o.telo, "GET /cesta hodnota") << r[0];
    // The connection stays usable for the next request.
    EXPECT_EQ(k.Ziadaj(poziadavka).telo, "GET /cesta hodnota");
  }
}

TEST(Server, LongFieldsUpToTheHeaderLimit) {
  // A browser sends every cookie of localhost to every port: single fields far beyond a
  // few KiB, as long as the whole header stays within the limit.
  TestServer s([](ResponseWriter& w, Request& r) {
    (void)w.Write(std::to_string(r.header.Get("Cookie").size()) + " " + std::to_string(r.path.size()));
  });
  // The cookie is 102402 bytes and the path 204801. In the third case two cookies and a field of
  // 300 KiB add up to about half a MiB, still below the limit, and Get returns the first cookie.
  const std::string cookie = "a=" + std::string(100 << 10, 'c');
  const std::string cesta = "/" + std::string(200 << 10, 'p');
  struct {
    std::string poziadavka, telo;
  } pripady[] = {
      {Get("/", "Cookie: " + cookie + "\r\n"), std::to_string(cookie.size()) + " 1"},
      {Get(cesta, "Cookie: x=1\r\n"), "3 " + std::to_string(cesta.size())},
      {Get("/", "Cookie: " + cookie + "\r\nCookie: " + cookie + "\r\nX-Dlhe: " + std::string(300 << 10, 'x') + "\r\n"),
       std::to_string(cookie.size()) + " 1"},
  };
  Klient k(s.port());
  for (const auto& p : pripady) {
    auto o = k.Ziadaj(p.poziadavka);
    EXPECT_EQ(o.status, 200) << p.poziadavka.substr(0, 40);
    EXPECT_EQ(o.telo, p.telo);
  }

  // Past the limit (1 MiB and the slack), the whole header is refused with 431, whether
  // one field or many make it that large.
  const std::string velke[] = {
      Get("/", "Cookie: a=" + std::string((1 << 20) + 8192, 'c') + "\r\n"),
      Get("/" + std::string((1 << 20) + 8192, 'p')),
      [] {
        std::string extra;
        // Twenty fields of 60 KiB make 1228800 bytes, past the limit together although each would
        // pass alone.
        for (int i = 0; i < 20; ++i) extra += "X-Pole-" + std::to_string(i) + ": " + std::string(60 << 10, 'v') + "\r\n";
        return Get("/", extra);
      }(),
  };
  for (const auto& v : velke) {
    Klient k2(s.port());
    try {
      k2.Posli(v);
    } catch (const std::exception&) {
      // The server may stop reading before all was sent.
    }
    EXPECT_TRUE(k2.CitajVsetko().starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
  }
}

TEST(Server, ListensOnEveryAddress) {
  // "" is the wildcard of both families where the machine has IPv6; an IPv4 client then
  // arrives as an IPv4-mapped address and is shown in IPv4 form.
  auto l = Listener::Listen("", 0);
  ASSERT_TRUE(l) << l.error().Text();
  // The port is read now because the listener is moved into Serve below.
  const int port = l->Port();
  std::string adresa;
  std::mutex mu;
  HandlerFunc h([&](ResponseWriter& w, Request& r) {
    std::lock_guard lock(mu);
    adresa = r.remote_addr;
    (void)w.Write("ok");
  });
  Server srv(h);
  // Serve blocks until Close, so it runs on another thread. The listener already exists, so the
  // client need not wait for Serve to begin.
  auto serve = std::async(std::launch::async, [&] { return srv.Serve(std::move(*l)); });
  EXPECT_EQ(Klient(port).Ziadaj(Get("/")).telo, "ok");
  srv.Close();
  EXPECT_EQ(serve.get(), ErrServerClosed);
  std::lock_guard lock(mu);
  EXPECT_TRUE(JeLoopbackAdresa(adresa)) << adresa;
}

TEST(Server, ListenAndServeErrors) {
  auto l = Listener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(l) << l.error().Text();
  // The first listener still holds the port, so binding it again must fail, and the error text
  // must name the address and the step.
  auto znovu = Listener::Listen("127.0.0.1", l->Port());
  ASSERT_FALSE(znovu);
  EXPECT_EQ(znovu.error().Text(),
            "listen tcp 127.0.0.1:" + std::to_string(l->Port()) + ": bind: address already in use");
  EXPECT_EQ(Listener::Listen("127.0.0.1", 70000).error().Text(), "listen tcp: address 70000: invalid port");
  // This address is from a range reserved for documentation, so no interface of the machine is
  // expected to own it.
  EXPECT_EQ(Listener::Listen("192.0.2.1", 0).error().Text(),
            "listen tcp 192.0.2.1:0: bind: cannot assign requested address");
  EXPECT_TRUE(Listener::Listen("localhost", 0));

  HandlerFunc h(Smerovac);
  Server srv(h);
  // Closing before serving must be remembered: Serve then returns at once instead of accepting on
  // a closed server.
  srv.Close();
  EXPECT_EQ(srv.Serve(std::move(*l)), ErrServerClosed);
  EXPECT_EQ(ErrServerClosed.Text(), "http: Server closed");

  TestServer s(Smerovac);
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/ok")).telo, "ok");
  EXPECT_EQ(s.Close(), ErrServerClosed);
  // After Close nothing listens on the port, so the client's constructor already fails to connect.
  EXPECT_THROW(Klient(s.port()), std::runtime_error);
}

}  // namespace
}  // namespace http
