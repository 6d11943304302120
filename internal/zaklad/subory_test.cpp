#include "internal/zaklad/platforma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma_skusky.hpp"

namespace zaklad {
namespace {

namespace fs = std::filesystem;

using test::Adresar;
using test::Obsah;

void Napis(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> Subory(const fs::path& adresar) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(adresar)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Names outside ASCII: text and path convert into each other without loss, and what the
// layer makes under such a name (folders, a temporary folder, a file) is what the path names.
TEST(Cesta, NamesOutsideAsciiSurviveTheRoundTrip) {
  Adresar t;
  const std::string meno = "Čerešne_2026 ľščťžýáíé ∑";
  EXPECT_EQ(TextCesty(CestaZTextu(meno)), meno);
  const std::string priecinok = TextCesty(t.cesta / CestaZTextu(meno));
  ASSERT_FALSE(VytvorAdresare(priecinok));
  auto docasny = VytvorDocasnyAdresar("vnútri", priecinok);
  ASSERT_TRUE(docasny) << docasny.error().Text();
  EXPECT_TRUE(docasny->starts_with(priecinok)) << *docasny;
  EXPECT_TRUE(fs::is_directory(CestaZTextu(*docasny))) << *docasny;
  ASSERT_FALSE(ZapisSubor(TextCesty(CestaZTextu(*docasny) / CestaZTextu("súbor.gvp")), "x"));
  std::vector<std::string> mena;
  for (const auto& e : fs::directory_iterator(CestaZTextu(*docasny))) mena.push_back(TextCesty(e.path().filename()));
  EXPECT_EQ(mena, std::vector<std::string>{"súbor.gvp"});
  auto obsah = CitajSubor(TextCesty(CestaZTextu(*docasny) / CestaZTextu("súbor.gvp")));
  EXPECT_EQ(obsah.value_or("<nič>"), "x");

  // The joins and the stdio writer take the same names.
  EXPECT_EQ(SpojCestu(*docasny, "súbor.gvp"), TextCesty(CestaZTextu(*docasny) / CestaZTextu("súbor.gvp")));
  EXPECT_EQ(GenerickyTextCesty(CestaZTextu("Čerešne") / CestaZTextu("ľalia") / "a.json"), "Čerešne/ľalia/a.json");
  std::FILE* f = OtvorStdio(SpojCestu(*docasny, "žltý.gvc"), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite("y", 1, 1, f), 1u);
  EXPECT_EQ(std::fclose(f), 0);
  mena.clear();
  for (const auto& e : fs::directory_iterator(CestaZTextu(*docasny))) mena.push_back(TextCesty(e.path().filename()));
  std::sort(mena.begin(), mena.end());
  EXPECT_EQ(mena, (std::vector<std::string>{"súbor.gvp", "žltý.gvc"}));
  EXPECT_EQ(CitajSubor(SpojCestu(*docasny, "žltý.gvc")).value_or("<nič>"), "y");
}

// A path with a NUL must never reach the system, which would end it at the NUL and so
// open, overwrite, create or move the file named by what comes before.
TEST(Subor, PathWithNulNeverReachesTheSystem) {
  Adresar t;
  const std::string T = t.cesta.string();
  Napis(t.cesta / "tajne", "tajomstvo");
  Napis(t.cesta / "zdroj", "zdroj");
  const std::string nul(1, '\0');
  const std::string tajne = T + "/tajne" + nul + ".gvc";

  struct Pripad {
    const char* popis;
    std::function<Error()> volanie;
    std::string text;  // the whole error text; empty: only its cause is checked
  } pripady[] = {
      {"open", [&] { auto s = Subor::Otvor(tajne); return s ? Error{} : s.error(); },
       "open " + Quote(tajne) + ": cesta obsahuje znak NUL"},
      {"read", [&] { auto s = CitajSubor(tajne); return s ? Error{} : s.error(); }, ""},
      {"write", [&] { return ZapisSubor(tajne, "prepísané"); }, ""},
      {"append", [&] { auto s = OtvorNaPripajanie(tajne); return s ? Error{} : s.error(); }, ""},
      {"mkdir", [&] { return VytvorAdresare(T + "/novy" + nul + "/a"); },
       "mkdir " + Quote(T + "/novy" + nul + "/a") + ": cesta obsahuje znak NUL"},
      {"rename from", [&] { return Premenuj(tajne, T + "/presunute"); }, ""},
      {"rename onto", [&] { return Premenuj(T + "/zdroj", tajne); }, ""},
      {"program", [&] { auto s = NajdiProgram(tajne); return s ? Error{} : s.error(); }, ""},
      {"program on PATH", [&] { auto s = NajdiProgram("sh" + nul + "x"); return s ? Error{} : s.error(); }, ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    Error e = p.volanie();
    ASSERT_TRUE(e);
    EXPECT_TRUE(Is(e, ErrNeplatnaCesta)) << e.Text();
    if (!p.text.empty()) {
      EXPECT_EQ(e.Text(), p.text);
    }
  }
  errno = 0;
  EXPECT_EQ(OtvorStdio(tajne, "wb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Obsah(t.cesta / "tajne"), "tajomstvo");
  EXPECT_EQ(Obsah(t.cesta / "zdroj"), "zdroj");
  EXPECT_FALSE(fs::exists(t.cesta / "novy"));
  EXPECT_FALSE(fs::exists(t.cesta / "presunute"));
  EXPECT_FALSE(JePlatnaCesta(tajne));
  EXPECT_TRUE(JePlatnaCesta(T + "/tajne"));
}

TEST(Subor, MakesFoldersWithTheirParents) {
  Adresar t;
  const std::string T = t.cesta.string();
  const unsigned povodna = skusky::NastavMasku(022);
  Error e = VytvorAdresare(T + "/a/b/c/", 0750);
  skusky::NastavMasku(povodna);
  ASSERT_FALSE(e) << e.Text();
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(fs::is_directory(T + d));
    auto prava = skusky::Prava(T + d);
    ASSERT_TRUE(prava) << prava.error().Text();
    if (skusky::MaPravaPosix()) {
      EXPECT_EQ(*prava & 0777, 0750u);
    }
  }
  // An existing folder is no error; a file on the way is.
  EXPECT_FALSE(VytvorAdresare(T + "/a/b"));
  Napis(t.cesta / "subor", "x");
  EXPECT_EQ(VytvorAdresare(T + "/subor").Text(), "mkdir " + T + "/subor: not a directory");
  EXPECT_EQ(VytvorAdresare(T + "/subor/d").Text(), "mkdir " + T + "/subor: not a directory");
  EXPECT_FALSE(fs::exists(t.cesta / "subor" / "d"));
}

TEST(Subor, RenameReplacesTheTarget) {
  Adresar t;
  const std::string T = t.cesta.string();
  Napis(t.cesta / "novy", "nové");
  Napis(t.cesta / "ciel", "staré");
  ASSERT_FALSE(Premenuj(T + "/novy", T + "/ciel"));
  EXPECT_EQ(Obsah(t.cesta / "ciel"), "nové");
  EXPECT_FALSE(fs::exists(t.cesta / "novy"));
  EXPECT_EQ(Premenuj(T + "/nie", T + "/ciel").Text(),
            "rename " + T + "/nie " + T + "/ciel: no such file or directory");
}


// Kinds of files whose open or reads could block for good are refused at once, whatever the
// caller takes; a folder opens only where asked for, and then fails on reading.
TEST(Subor, OpenRefusesWhatCouldBlock) {
  Adresar t;
  const std::string T = t.cesta.string();
  if (!skusky::MaRuryVSuboroch()) GTEST_SKIP() << "no named pipe can stand at a file path here";
  ASSERT_FALSE(skusky::VytvorRuru(T + "/rura"));
  for (DruhSuboru druh : {DruhSuboru::Subor, DruhSuboru::SuborAleboPriecinok}) {
    for (const std::string& cesta : {T + "/rura", std::string("/dev/null")}) {
      auto s = Subor::Otvor(cesta, druh);
      EXPECT_EQ(s ? "" : s.error().Text(), "open " + cesta + ": nie je to súbor");
    }
  }
  auto len_subor = Subor::Otvor(T);
  EXPECT_EQ(len_subor ? "" : len_subor.error().Text(), "open " + T + ": nie je to súbor");
  auto priecinok = Subor::Otvor(T, DruhSuboru::SuborAleboPriecinok);
  ASSERT_TRUE(priecinok) << priecinok.error().Text();
  char b[4];
  auto n = priecinok->CitajNa(b, 0);
  EXPECT_EQ(n ? "" : n.error().Text(), "read " + T + ": is a directory");
}

// Reads at an offset fill the buffer or stop at the end; the size at the open stays, the
// current one follows the file.
TEST(Subor, ReadsAtAnOffset) {
  Adresar t;
  const std::string cesta = (t.cesta / "s").string();
  Napis(cesta, "0123456789");
  auto s = Subor::Otvor(cesta);
  ASSERT_TRUE(s) << s.error().Text();
  struct {
    int64_t od;
    size_t chcem;
    std::string ocakavane;
  } pripady[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {99, 4, ""}, {3, 0, ""}};
  for (const auto& p : pripady) {
    std::string buf(p.chcem, '\0');
    auto n = s->CitajNa(buf, p.od);
    ASSERT_TRUE(n) << p.od;
    EXPECT_EQ(buf.substr(0, *n), p.ocakavane) << p.od;
  }
  char b[1];
  auto zaporny = s->CitajNa(b, -1);
  EXPECT_EQ(zaporny ? "" : zaporny.error().Text(), "readat " + cesta + ": negative offset");
  Napis(cesta, "0123456789abc");
  EXPECT_EQ(s->Velkost(), 10);
  EXPECT_EQ(s->AktualnaVelkost().value_or(-1), 13);
}

// A memory file holds its pieces back to back, at the size they add up to, and stays so.
TEST(Subor, MemoryFileHoldsItsPieces) {
  struct {
    std::vector<std::string_view> kusy;
    std::string cele;
  } pripady[] = {{{}, ""}, {{"", "abc", "", "de"}, "abcde"}, {{std::string_view("x\0y", 3)}, std::string("x\0y", 3)}};
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.cele);
    auto s = Subor::VPamati("gv-test", p.kusy);
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(s->Velkost(), static_cast<int64_t>(p.cele.size()));
    EXPECT_EQ(s->AktualnaVelkost().value_or(-1), static_cast<int64_t>(p.cele.size()));
    std::string buf(p.cele.size() + 4, '?');
    auto n = s->CitajNa(buf, 0);
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(buf.substr(0, *n), p.cele);
  }
}

// A file written through a temporary name: the target shows the old content or the new one,
// an unfinished write leaves no trace, and what stands at the temporary name is never taken
// over unless it is a plain file.
TEST(NovySubor, TargetHoldsOldOrWholeNew) {
  Adresar t;
  const std::string ciel = (t.cesta / "nastavenia.json").string();
  Napis(ciel, "staré");
  {
    auto n = NovySubor::Vytvor(ciel, {});
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(n->DocasnaCesta(), ciel + ".tmp");
    ASSERT_FALSE(n->Zapis("polovica"));
    EXPECT_EQ(Obsah(ciel), "staré");
  }
  EXPECT_EQ(Obsah(ciel), "staré");
  EXPECT_FALSE(fs::exists(ciel + ".tmp"));

  Napis(ciel + ".tmp", "zvyšok z minula, dlhší než nové");
  ASSERT_FALSE(NahradSubor(ciel, "nové"));
  EXPECT_EQ(Obsah(ciel), "nové");
  EXPECT_FALSE(fs::exists(ciel + ".tmp"));

  if (!skusky::MaRuryVSuboroch()) return;  // the rest needs a named pipe at a file path
  ASSERT_FALSE(skusky::VytvorRuru(ciel + ".tmp"));
  Error e = NahradSubor(ciel, "cez rúru");
  EXPECT_EQ(e.Text(), "open " + ciel + ".tmp: nie je to súbor");
  EXPECT_EQ(fs::status(ciel + ".tmp").type(), fs::file_type::fifo);
  EXPECT_EQ(Obsah(ciel), "nové");

  // Only the name: a file left there is removed, the writer makes its own.
  fs::remove(ciel + ".tmp");
  Napis(ciel + ".part", "starý pokus");
  {
    auto r = NovySubor::Rezervuj(ciel, {.pripona = ".part"});
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_FALSE(fs::exists(ciel + ".part"));
    Napis(r->DocasnaCesta(), "od iného zapisovača");
    ASSERT_FALSE(r->Dokonci());
    EXPECT_EQ(r->Dokonci().Text(), "rename " + ciel + ": no such file or directory");
  }
  EXPECT_EQ(Obsah(ciel), "od iného zapisovača");
  EXPECT_EQ(Subory(t.cesta), std::vector<std::string>{"nastavenia.json"});
}

// Unique temporary names: writers of one target never share a file, and the file is made
// with the permissions asked for.
TEST(NovySubor, UniqueNamesPerWriter) {
  Adresar t;
  const std::string ciel = (t.cesta / "app.gvc").string();
  const unsigned maska = skusky::NastavMasku(022);
  auto va = NovySubor::Vytvor(ciel, {.pripona = ".part", .jedinecne = true, .prava = 0600});
  auto b = NovySubor::Vytvor(ciel, {.pripona = ".part", .jedinecne = true, .prava = 0600});
  skusky::NastavMasku(maska);
  ASSERT_TRUE(va && b);
  std::optional<NovySubor> a(std::move(*va));
  EXPECT_NE(a->DocasnaCesta(), b->DocasnaCesta());
  for (const auto* n : {&*a, &*b}) {
    EXPECT_TRUE(n->DocasnaCesta().starts_with(ciel + ".")) << n->DocasnaCesta();
    EXPECT_TRUE(n->DocasnaCesta().ends_with(".part")) << n->DocasnaCesta();
    if (skusky::MaPravaPosix()) {
      EXPECT_EQ(skusky::Prava(n->DocasnaCesta()).value_or(0), 0600u);
    }
  }
  ASSERT_FALSE(a->Zapis("a"));
  ASSERT_FALSE(b->Zapis("b"));
  ASSERT_FALSE(b->Dokonci());
  EXPECT_EQ(Obsah(ciel), "b");
  const std::string docasna_a = a->DocasnaCesta();
  a.reset();
  EXPECT_FALSE(fs::exists(docasna_a));
  EXPECT_EQ(Subory(t.cesta), std::vector<std::string>{"app.gvc"});
}

}  // namespace
}  // namespace zaklad
