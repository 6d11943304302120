// Opening sources: GET with redirects, statuses and lengths, cancellation while waiting,
// folder files whose open hangs and files that are no plain files.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_skusky.hpp"

namespace vydania {
namespace {

using namespace std::chrono_literals;

// Everything a stream still gives, read in pieces of the given size.
std::string docitaj(Prud& p, size_t kus) {
  std::string out, buf(kus, '\0');
  for (;;) {
    auto n = p.Citaj(buf);
    if (!n) {
      ADD_FAILURE() << n.error().Text();
      return out;
    }
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

TEST(OtvorHttp, StatusyDlzkyAPresmerovania) {
  std::string velke(3 << 20, '\0');
  std::mt19937 g(7);
  for (char& c : velke) c = static_cast<char>(g());
  test::TestServer server([&](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (cesta == "/subor") {
      posli(test::Odpoved(200, "obsah"));
    } else if (cesta == "/velke") {
      posli(test::Odpoved(200, velke));
    } else if (cesta == "/kusy") {
      posli("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    } else if (cesta.starts_with("/r/")) {
      int n = std::stoi(cesta.substr(3));
      if (n == 0) posli(test::Odpoved(200, "koniec"));
      else posli(test::Odpoved(302, "", "Location: /r/" + std::to_string(n - 1) + "\r\n"));
    } else if (cesta == "/do-suboru") {
      posli(test::Odpoved(302, "", "Location: file:///etc/hostname\r\n"));
    } else if (cesta == "/chyba") {
      posli(test::Odpoved(500, "zle"));
    } else {
      posli(test::Odpoved(404, "404 page not found\n"));
    }
  });
  zaklad::Kontext ctx;
  const std::string u = server.URL();

  auto o = otvor(ctx, u + "/subor");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->velkost, 5);
  EXPECT_EQ(docitaj(*o->prud, 2), "obsah");

  o = otvor(ctx, u + "/kusy");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->velkost, -1);
  EXPECT_EQ(docitaj(*o->prud, 100), "abcde");

  // A body far larger than what is buffered, read slowly and quickly.
  for (size_t kus : {size_t{1000}, size_t{1} << 20}) {
    o = otvor(ctx, u + "/velke");
    ASSERT_TRUE(o) << o.error().Text();
    EXPECT_EQ(o->velkost, static_cast<int64_t>(velke.size()));
    EXPECT_TRUE(docitaj(*o->prud, kus) == velke) << "kus " << kus;
  }

  o = otvor(ctx, u + "/r/10");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(docitaj(*o->prud, 100), "koniec");
  o = otvor(ctx, u + "/r/11");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Text(), "Get \"" + u + "/r/11\": Maximum (10) redirects followed");

  o = otvor(ctx, u + "/do-suboru");
  ASSERT_FALSE(o);
  EXPECT_TRUE(o.error().Text().starts_with("Get \"" + u + "/do-suboru\": ")) << o.error().Text();

  for (const char* cesta : {"/chyba", "/nie"}) {
    o = otvor(ctx, u + cesta);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().Text(), u + cesta + ": HTTP " + (cesta == std::string("/chyba") ? "500" : "404"));
  }

  auto p = precitaj(ctx, u + "/velke", 1000);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, velke.substr(0, 1000));
}

TEST(OtvorHttp, KontextUkonciCakanie) {
  // Handlers that send part of an answer and then hang until the server stops.
  test::TestServer server([&server](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (cesta == "/pol") posli("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nprvych 10 B");
    server.Koniec().Cakaj(30s);
  });

  // No answer at all: the deadline ends the wait for the status.
  zaklad::Kontext ctx;
  auto o = otvor(ctx.SDeadlinom(200ms), server.URL() + "/ticho");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Text(), "Get \"" + server.URL() + "/ticho\": context deadline exceeded");
  EXPECT_TRUE(zaklad::Is(o.error(), zaklad::ErrVyprsanyTermin));

  // Half a body: a cancellation from another thread ends the read that waits for more.
  zaklad::Kontext zrus;
  o = otvor(zrus, server.URL() + "/pol");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->velkost, 1000);
  char buf[100];
  auto n = o->prud->Citaj(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string_view(buf, *n), "prvych 10 B");
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    zrus.Zrus();
  });
  n = o->prud->Citaj(buf);
  t.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(zaklad::Is(n.error(), zaklad::ErrZruseny)) << n.error().Text();
  o->prud.reset();

  o = otvor(zrus, server.URL() + "/pol");
  ASSERT_FALSE(o);
  EXPECT_TRUE(zaklad::Is(o.error(), zaklad::ErrZruseny));
}

TEST(OtvorSubor, SuborAChyby) {
  test::DocasnyAdresar d;
  test::Zapis(d.cesta / "a.gvc", "12345");
  zaklad::Kontext ctx;
  auto o = otvor(ctx, d / "a.gvc");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->velkost, 5);
  EXPECT_EQ(docitaj(*o->prud, 2), "12345");

  o = otvor(ctx, d / "nie.gvc");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Text(), "open " + d / "nie.gvc" + ": no such file or directory");

  // Kinds of files whose open or reads could block for good are refused at once.
  ASSERT_FALSE(zaklad::skusky::VytvorRuru(d / "rura"));
  const std::string soket = d / "soket";
  auto s = zaklad::skusky::SoketovySubor::Vytvor(soket);
  ASSERT_TRUE(s) << s.error().Text();
  for (auto [cesta, chyba] : {std::pair{d / "rura", std::string("nie je to súbor")},
                              std::pair{std::string("/dev/null"), std::string("nie je to súbor")},
                              std::pair{soket, std::string("no such device or address")}}) {
    o = otvor(ctx, cesta);
    EXPECT_EQ(o ? "" : o.error().Text(), "open " + cesta + ": " + chyba);
  }

  o = otvor(ctx, d / "");
  ASSERT_TRUE(o);  // a folder opens, as it does in Go, and fails on reading
  auto n = o->prud->Citaj(std::span<char>(std::string(10, ' ').data(), 10));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Text(), "read " + d / "" + ": is a directory");
}

TEST(OtvorSubor, ZaseknuteOtvorenieANeskorySubor) {
  // A write lease held here makes any other open of the file wait until it is released,
  // like a share that does not answer. The kernel asks the holder to let go with SIGIO.
  test::DocasnyAdresar d;
  const std::string cesta = d / "vydania.json";
  test::Zapis(cesta, "{}");
  auto drzitel = zaklad::skusky::Prenajom::Drz(cesta);
  ASSERT_TRUE(drzitel) << drzitel.error().Text();
  // Watched only from here on, so every open and close seen is otvorSubor's.
  auto sledovac = zaklad::skusky::SledovacOtvorenia::Sleduj(cesta);
  ASSERT_TRUE(sledovac) << sledovac.error().Text();

  zaklad::Kontext ctx;
  auto o = otvorSubor(ctx.SDeadlinom(200ms), cesta);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Text(), cesta + ": priečinok neodpovedá (context deadline exceeded)");
  EXPECT_TRUE(zaklad::Is(o.error(), zaklad::ErrVyprsanyTermin));

  // Released, the waiting open succeeds late; the file it gave must then be closed.
  ASSERT_FALSE(drzitel->Uvolni());
  const auto videne = sledovac->Cakaj(std::chrono::seconds(5));
  EXPECT_TRUE(videne.otvoreny);
  EXPECT_TRUE(videne.zatvoreny);
}

}  // namespace
}  // namespace vydania
