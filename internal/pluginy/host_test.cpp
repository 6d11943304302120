// The host and its plugins against real child processes (the test plugin program).
#include "internal/pluginy/host.hpp"

#include <gtest/gtest.h>

#include "internal/pluginy/pripravky_test.hpp"
#include "internal/zaklad/format.hpp"

namespace pluginy::test {
namespace {

std::string Rezim(const std::string& manifest, const std::string& navyse = "") {
  return R"({"manifest":)" + manifest + navyse + "}";
}

// Opening: which files are plugins, the probe's failures, duplicate ids, and the order.
TEST(HostOtvor, ProbesDuplicatesAndOrder) {
  Priecinok d;
  d.Pridaj("b_druhy.exe", Rezim(ManifestCad("alfa")));
  d.Pridaj("a_prvy.exe", Rezim(ManifestCad("alfa")));
  d.Pridaj("TOOL.EXE", Rezim(ManifestSluzba("nastroj")));
  d.Pridaj("bezpripony", Rezim(ManifestCad("holy")));
  d.Pridaj("pomaly.exe", Rezim(ManifestCad("pomaly"), R"(,"info_cakaj_ms":20000)"));
  d.Pridaj("kod1.exe", Rezim(ManifestCad("kod1"), R"(,"info_kod":1,"info_stderr":"  zle  ")"));
  d.Pridaj("Protokol.EXE", Rezim(R"({"protokol":2,"druh":"cad","id":"p2"})"));
  d.Pridaj("smeti.exe", R"({"info_text":"nie json"})");
  d.Pridaj("skript.sh", Rezim(ManifestCad("sh")));  // an extension that is not .exe
  fs::create_directories(d.Pluginy() / "priecinok.exe");
  ASSERT_FALSE(zaklad::ZapisSubor((d.Koren() / "pluginy.json").string(), R"({"zapnute":{"p2":true,"alfa":true}})"));

  auto log = std::make_shared<ZapisovyLog>();
  Moznosti m = Rychle(log);
  m.Info = 5s;
  m.KonfigCesta = (d.Koren() / "pluginy.json").string();
  const auto zac = std::chrono::steady_clock::now();
  auto h = Host::Otvor(d.Pluginy(), m);
  const auto trvalo = std::chrono::steady_clock::now() - zac;
  ASSERT_TRUE(h);
  EXPECT_GE(trvalo, 5s);
  EXPECT_LT(trvalo, 15s) << "the probes run side by side";

  struct Ocakavany {
    std::string id, exe, chyba;
    bool zapnuty;
  };
  const std::vector<Ocakavany> ocakavane = {
      {"alfa", "a_prvy.exe", "", true},
      {"alfa", "b_druhy.exe", R"(duplicitné id "alfa" (už ho má iný plugin))", false},
      {"holy", "bezpripony", "", false},
      {"kod1", "kod1.exe", "--info skončil: exit status 1 (zle)", false},
      {"nastroj", "TOOL.EXE", "", false},
      {"p2", "Protokol.EXE", "protokol cad/2, hostiteľ má cad/1 — plugin sa nespustí", false},
      {"pomaly", "pomaly.exe", "--info neodpovedal do 5s", false},
      {"smeti", "smeti.exe", "--info nie je JSON manifest: invalid character 'i' in literal null (expecting 'u')",
       false},
  };
  ASSERT_EQ(h->Vsetky().size(), ocakavane.size()) << log->Vsetko();
  for (size_t i = 0; i < ocakavane.size(); ++i) {
    const Plugin& p = *h->Vsetky()[i];
    EXPECT_EQ(p.Id(), ocakavane[i].id) << i;
    EXPECT_EQ(fs::path(p.Exe()).filename(), ocakavane[i].exe) << i;
    EXPECT_EQ(p.Chyba(), ocakavane[i].chyba) << i;
    EXPECT_EQ(p.Zapnuty(), ocakavane[i].zapnuty) << i;
  }
  EXPECT_EQ(fs::path(h->Najdi("alfa")->Exe()).filename(), "a_prvy.exe");
  EXPECT_EQ(h->Druhu("cad").size(), 2u);
  EXPECT_EQ(h->Info().size(), 3u);
  EXPECT_EQ(h->Zapni("p2").Text(), "plugin p2 sa nedá zapnúť: protokol cad/2, hostiteľ má cad/1 — plugin sa nespustí");
  EXPECT_EQ(h->Zapni("nic").Text(), "neznámy plugin \"nic\"");
  EXPECT_EQ(log->Pocet("[a_prvy.exe] plugin alfa (cad: ) zapnutý=true"), 1u) << log->Vsetko();
  EXPECT_EQ(log->Pocet("[pomaly.exe] nespustí sa: --info neodpovedal do 5s"), 1u) << log->Vsetko();
  h->Zavri();
  // A failed plugin enabled in the file keeps its entry there.
  EXPECT_NE(zaklad::CitajSubor((d.Koren() / "pluginy.json").string()).value_or("").find("\"p2\":true"),
            std::string::npos);
}

TEST(HostOtvor, EmptyFolderAndNoFolder) {
  Priecinok d;
  ASSERT_FALSE(zaklad::ZapisSubor((d.Pluginy() / "readme.txt").string(), "x"));
  auto log = std::make_shared<ZapisovyLog>();
  auto h = Host::Otvor(d.Pluginy(), Rychle(log));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->Vsetky().empty());
  EXPECT_EQ(log->Riadky(), std::vector<std::string>{"plugins/ bez pluginu (1 položiek)"});
  EXPECT_FALSE(Host::Otvor(d.Koren() / "nie je", Rychle(log)));
}

// An adapter enabled before its kind is activated is only recorded; the activation starts
// it. A service starts the moment it is enabled.
TEST(HostZapni, AdaptersWaitForTheirKindServicesDoNot) {
  Priecinok d;
  d.Pridaj("c.exe", Rezim(ManifestCad("c")));
  const std::string zaznam = (d.Koren() / "zaznam.txt").generic_string();
  d.Pridaj("s.exe", Rezim(ManifestSluzba("s"), R"(,"zaznam":")" + zaznam + "\""));
  auto log = std::make_shared<ZapisovyLog>();
  auto h = Host::Otvor(d.Pluginy(), Rychle(log));
  ASSERT_FALSE(h->Zapni("c"));
  ASSERT_FALSE(h->Zapni("s"));
  ASSERT_TRUE(Pockaj([&] { return h->Najdi("s")->StavPluginu() == kBezi; })) << log->Vsetko();
  // A new sidecar path is pushed to running services.
  h->NastavZdroj("/data/novy.gvp");
  EXPECT_TRUE(Pockaj([&] {
    return zaklad::CitajSubor(zaznam).value_or("").find(R"("op":"zdroj","args":{"cesta":"/data/novy.gvp"})") !=
           std::string::npos;
  }));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(h->Najdi("c")->Bezi());
  EXPECT_TRUE(h->Najdi("c")->Zapnuty());
  h->SpustiZapnute("cad");
  ASSERT_TRUE(Pockaj([&] { return h->Najdi("c")->StavPluginu() == kBeziBezCadu; })) << log->Vsetko();
  ASSERT_FALSE(h->Vypni("c"));
  EXPECT_FALSE(h->Najdi("c")->Bezi()) << "disabling returns after the process has ended";
  EXPECT_EQ(log->Pocet("neskončil"), 0u) << "a plugin that exits at the end of its input is not killed";
}

struct Beziaci {
  Priecinok d;
  std::shared_ptr<ZapisovyLog> log = std::make_shared<ZapisovyLog>();
  std::unique_ptr<Host> h;
  Plugin* p = nullptr;
  fs::path zaznam;

  // One plugin "x" with the mode's extra keys, enabled and started.
  explicit Beziaci(const std::string& navyse, std::optional<Moznosti> moznosti = std::nullopt, bool spusti = true) {
    zaznam = d.Koren() / "zaznam.txt";
    d.Pridaj("x.exe", R"({"zaznam":")" + zaznam.generic_string() + R"(","manifest":)" +
                          ManifestCad("x", R"(,"konfiguracia":[{"kluc":"n","typ":"cislo","nazov":"N","default":3}])") +
                          navyse + "}");
    Moznosti m = moznosti ? *moznosti : Rychle(log);
    m.Log = log;
    h = Host::Otvor(d.Pluginy(), m);
    p = h->Najdi("x");
    h->SpustiZapnute("cad");
    if (spusti) {
      EXPECT_FALSE(h->Zapni("x"));
      EXPECT_TRUE(Pockaj([&] { return p->StavPluginu() != kNedostupny; })) << log->Vsetko();
    }
  }
  std::vector<int64_t> CislaZiadosti() const {
    std::vector<int64_t> out;
    std::string obsah = zaklad::CitajSubor(zaznam.string()).value_or("");
    for (size_t i = 0; (i = obsah.find("{\"id\":", i)) != std::string::npos; i += 6) {
      out.push_back(std::stoll(obsah.substr(i + 6)));
    }
    return out;
  }
};

std::string Kod(const std::optional<protokol::Chyba>& c) { return c ? c->Text() : "<ziadna>"; }

// Calls: results, failures, a late reply dropped, and two time-outs in a row restarting
// the process while request numbers keep rising.
TEST(Plugin, CallsTimeoutsAndRestartKeepNumbering) {
  Beziaci b("");
  Plugin& p = *b.p;
  EXPECT_EQ(p.StavPluginu(), kBeziBezCadu);

  struct Pripad {
    std::string op, args, vysledok, chyba;
  };
  const std::vector<Pripad> pripady = {
      {"echo", R"({"a": [1, 2]})", R"({"a":[1,2]})", "<ziadna>"},
      {"getActiveFile", "", "", "NEPODPOROVANA_OP: neznáma operácia"},
      {"chyba", "", "", "CHYBA_CAD: CAD odmietol"},
      {"okbez", "", "", "CHYBA_CAD: plugin vrátil ok=false bez chyby"},
      {"neznama", "", "", "NEPODPOROVANA_OP: plugin x operáciu \"neznama\" nedeklaruje"},
      {"spi", R"({"ms":900})", "", "TIMEOUT: plugin x neodpovedal na spi do 400ms"},
      {"echo", "7", "7", "<ziadna>"},  // the late reply to spi does not answer this
  };
  for (const auto& c : pripady) {
    auto [vysledok, chyba] = p.Zavolaj(c.op, c.args);
    EXPECT_EQ(vysledok, c.vysledok) << c.op;
    EXPECT_EQ(Kod(chyba), c.chyba) << c.op;
  }
  auto [_, hr] = p.Zavolaj("chyba", "");
  EXPECT_EQ(hr ? hr->hresult : "", "0x80004005");
  std::this_thread::sleep_for(700ms);  // the late reply comes and is dropped
  EXPECT_EQ(b.log->Pocet("nečitateľný"), 0u);

  const int64_t pid = p.Pid();
  EXPECT_EQ(Kod(p.Zavolaj("ticho", "").second), "TIMEOUT: plugin x neodpovedal na ticho do 400ms");
  EXPECT_EQ(b.log->Pocet("druhý timeout"), 0u) << "the echo in between reset the count";
  EXPECT_EQ(Kod(p.Zavolaj("ticho", "").second), "TIMEOUT: plugin x neodpovedal na ticho do 400ms");
  EXPECT_EQ(b.log->Pocet("[x] druhý timeout za sebou → reštart"), 1u);
  ASSERT_TRUE(Pockaj([&] { return p.Pid() != 0 && p.Pid() != pid && p.StavPluginu() != kNedostupny; }))
      << b.log->Vsetko();
  EXPECT_EQ(p.Zavolaj("echo", "1").first, "1");
  EXPECT_GE(p.Restarty(), 1);

  auto cisla = b.CislaZiadosti();
  ASSERT_GE(cisla.size(), 12u);
  EXPECT_EQ(cisla.front(), 1);
  for (size_t i = 1; i < cisla.size(); ++i) EXPECT_GT(cisla[i], cisla[i - 1]) << i;
  b.h->Zavri();
  EXPECT_FALSE(p.Bezi());
}

// A process that keeps ending is restarted after 1, 2, ... pauses; disabling it during a
// pause cancels the restart.
TEST(Plugin, CrashLoopBacksOffAndDisablingCancels) {
  Beziaci b(R"(,"skonci_po_ms":100)", std::nullopt, false);
  const auto zac = std::chrono::steady_clock::now();
  ASSERT_FALSE(b.h->Zapni("x"));
  ASSERT_TRUE(Pockaj([&] { return b.log->Pocet("spustený") >= 3; })) << b.log->Vsetko();
  auto starty = b.log->Kedy("spustený");
  // Each start lives 100 ms; the pauses are 200 ms, then 400 ms.
  EXPECT_GE(starty[1] - starty[0], 300ms);
  EXPECT_GE(starty[2] - starty[1], 500ms);
  ASSERT_TRUE(Pockaj([&] { return !b.p->Bezi(); }));
  ASSERT_FALSE(b.h->Vypni("x"));
  const size_t n = b.log->Pocet("spustený");
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(b.p->Bezi());
  EXPECT_EQ(b.log->Pocet("spustený"), n) << "the restart waiting in its pause was cancelled";
  EXPECT_LT(std::chrono::steady_clock::now() - zac, 20s);
}

// Failed starts: identify that reports another protocol, a service without a port; both
// stop the process for good and show the message while nothing runs.
TEST(Plugin, FailedIdentifyStopsWithoutRestart) {
  struct Pripad {
    std::string manifest, navyse, chyba;
  };
  const std::vector<Pripad> pripady = {
      {ManifestCad("x"), R"(,"identify":{"verzia":"1","protokol":2})",
       "identify hlási protokol 2, hostiteľ má cad/1"},
      {ManifestSluzba("x"), R"(,"identify":{"verzia":"1","protokol":1})", "služba v identify nehlási port"},
      {ManifestCad("x"), R"(,"identify":{"verzia":1})",
       "identify zlyhal: json: cannot unmarshal number into Go struct field Identify.verzia of type string"},
  };
  for (const auto& c : pripady) {
    Priecinok d;
    d.Pridaj("x.exe", Rezim(c.manifest, c.navyse));
    auto log = std::make_shared<ZapisovyLog>();
    auto h = Host::Otvor(d.Pluginy(), Rychle(log));
    Plugin& p = *h->Najdi("x");
    p.nastavZapnuty(true);
    EXPECT_EQ(p.Spusti().Text(), "x: " + c.chyba);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(p.Bezi());
    EXPECT_EQ(p.Restarty(), 0);
    EXPECT_EQ(p.Snimka().chyba, c.chyba);
    EXPECT_EQ(log->Pocet("[x] " + c.chyba), 1u) << log->Vsetko();
  }
}

// What a plugin says outside replies: standard-error lines, garbage, an over-long line,
// events; and a plugin that ignores the end of its input is killed after the grace time.
TEST(Plugin, OutputStderrEventsAndStop) {
  // Declared before the host: its threads may publish until it is gone.
  std::mutex mu;
  std::vector<std::string> udalosti;
  Beziaci b(R"(,"stderr":"a\r\nb","stderr_potom":"\n\n","smeti":true,"ignoruj_eof":true,"ping_cad":true,)"
            R"("ping_subor":"C:\\v.dgn")");
  Plugin& p = *b.p;
  b.h->Odoberaj([&](const Udalost& u) {
    std::string s;
    zaklad::json::Writer w(s);
    Zapis(w, u);
    std::lock_guard l(mu);
    udalosti.push_back(s);
  });
  EXPECT_EQ(p.StavPluginu(), kPripojeny);
  EXPECT_EQ(p.Snimka().subor, "C:\\v.dgn");
  EXPECT_EQ(p.Zavolaj("udalost", R"({"n": 1})").second, std::nullopt);
  ASSERT_TRUE(Pockaj([&] { return b.log->Pocet("[x] b") == 1; })) << b.log->Vsetko();
  EXPECT_EQ(b.log->Pocet("[x] a"), 1u);
  EXPECT_GE(b.log->Pocet("[x] nečitateľný riadok: toto nie je json"), 3u);

  const auto zac = std::chrono::steady_clock::now();
  ASSERT_FALSE(b.h->Vypni("x"));
  EXPECT_GE(std::chrono::steady_clock::now() - zac, 300ms);
  EXPECT_FALSE(p.Bezi());
  EXPECT_EQ(b.log->Pocet("[x] neskončil do 300ms → kill"), 1u);
  EXPECT_TRUE(Pockaj([&] { return b.log->Pocet("[x] skončil: signal: killed") == 1; })) << b.log->Vsetko();
  // The end of the process is published by its waiter, after the stop has returned.
  EXPECT_TRUE(Pockaj([&] {
    std::lock_guard l(mu);
    return udalosti.size() >= 2 && udalosti.back().find("nedostupny") != std::string::npos;
  }));
  std::lock_guard l(mu);
  // The connected state is published after it becomes visible, so on a slow machine it may
  // still reach a subscriber that came after it.
  const std::string pripojeny = R"({"typ":"stav","plugin":"x","druh":"cad","stav":"pripojeny","subor":"C:\\v.dgn"})";
  if (!udalosti.empty() && udalosti.front() == pripojeny) udalosti.erase(udalosti.begin());
  EXPECT_EQ(udalosti, (std::vector<std::string>{R"({"typ":"push","plugin":"x","druh":"cad","udalost":"zmena","data":{"n":1}})",
                                                R"({"typ":"stav","plugin":"x","druh":"cad","stav":"nedostupny"})"}));
}

TEST(Plugin, OverlongLineBreaksTheProtocol) {
  Beziaci b(R"(,"dlhy_riadok":true)", std::nullopt, false);
  Plugin& p = *b.p;
  p.nastavZapnuty(true);
  // The ping after identify cannot be answered any more: the reader has stopped.
  EXPECT_FALSE(p.Spusti());
  EXPECT_TRUE(Pockaj([&] { return b.log->Pocet("[x] riadok nad 4194304 B — pokazený protokol") == 1; }))
      << b.log->Vsetko();
  EXPECT_EQ(p.StavPluginu(), kNedostupny);
  EXPECT_EQ(Kod(p.Zavolaj("echo", "1").second), "TIMEOUT: plugin x neodpovedal na echo do 400ms");
  ASSERT_TRUE(Pockaj([&] { return b.log->Pocet("druhý timeout za sebou") == 1; }));
  b.h->Zavri();
}

// The environment of a started plugin, configuration pushes and their refusal.
TEST(Plugin, EnvironmentAndConfiguration) {
  Beziaci b("", std::nullopt, false);
  b.h->NastavVerejnuURL("http://127.0.0.1:8471");
  b.h->NastavZdroj("/data/z.gvp");
  ASSERT_FALSE(b.h->NastavKonfiguraciu("x", {{"n", zaklad::json::Parse("5").value()}}));
  ASSERT_FALSE(b.h->Zapni("x"));
  ASSERT_TRUE(Pockaj([&] { return b.p->StavPluginu() != kNedostupny; }));
  EXPECT_EQ(b.p->Zavolaj("prostredie", "").first,
            R"({"GV_PLUGIN_ID":"x","GV_PLUGIN_KONFIG":"{\"n\":5}","GV_VIEWER_URL":"http://127.0.0.1:8471",)"
            R"("GV_PLUGIN_ZDROJ":"/data/z.gvp"})");
  EXPECT_EQ(b.h->NastavKonfiguraciu("x", {{"m", zaklad::json::Value::FromBool(true)}}).Text(),
            "neznámy kľúč konfigurácie \"m\"");
  ASSERT_FALSE(b.h->NastavKonfiguraciu("x", {{"n", zaklad::json::Parse("2.5").value()}}));
  EXPECT_EQ(b.log->Pocet("[x] konfigurácia map[n:2.5]"), 1u) << b.log->Vsetko();
  ASSERT_TRUE(Pockaj([&] {
    return zaklad::CitajSubor(b.zaznam.string()).value_or("").find(R"("op":"nastav","args":{"n":2.5})") !=
           std::string::npos;
  }));
}

// Many callers at once on one plugin while the supervision pings it and another thread
// reads snapshots: every caller gets its own reply.
TEST(PluginConcurrent, ManyCallersGetTheirOwnReplies) {
  auto log = std::make_shared<ZapisovyLog>();
  Moznosti m = Rychle(log);
  m.PingInterval = 20ms;
  m.Op = 5s;
  Beziaci b("", m);
  std::atomic<int> zle{0};
  std::vector<std::thread> vlakna;
  for (int t = 0; t < 8; ++t) {
    vlakna.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string a = std::to_string(t * 1000 + i);
        auto [v, c] = b.p->Zavolaj("echo", a);
        if (v != a || c) ++zle;
      }
    });
  }
  vlakna.emplace_back([&] {
    for (int i = 0; i < 50; ++i) (void)b.h->Pluginy();
  });
  for (auto& v : vlakna) v.join();
  EXPECT_EQ(zle, 0);
  b.h->Zavri();
  b.h->Zavri();
  EXPECT_FALSE(b.p->Bezi());
}

}  // namespace
}  // namespace pluginy::test
