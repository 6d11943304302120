/*
 * Checks definition, parsing and usage output of FlagSet through its public interface. Most tests
 * build a fresh Sada, which sends all output to a string stream, so values, leftover arguments and
 * printed text can be compared together. One expected usage text is shared by the layout, error
 * and help tests, so a change to the flags of Sada has to be matched there.
 */
#include "internal/zaklad/flags.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace zaklad {
namespace {

// A set like the program's: an int, two switches and strings, help texts in Slovak.
struct Sada {
  // Declared before fs, so it is destroyed after it; the FlagSet holds a pointer to this stream.
  std::ostringstream out;
  FlagSet fs{"prog"};
  // These point into storage owned by fs and start out with the defaults given below.
  int64_t* port;
  bool* server;
  bool* v;
  std::string* data;
  std::string* meno;

  Sada() {
    fs.SetOutput(out);
    port = fs.Int("port", 8471, "port servera");
    server = fs.Bool("server", false, "len server, bez okna");
    v = fs.Bool("v", false, "podrobný výpis");
    data = fs.String("data", "", "priečinok so `súbormi` zákazky");
    meno = fs.String("meno", "Čerešne", "meno\nna dvoch riadkoch");
  }
};

// Entries are in name order, not in the order of definition. The value of -data is named by the
// back-quoted word in its help, and the defaults "", false and 0 are not shown.
constexpr const char* kUsage =
    "Usage of prog:\n"
    "  -data súbormi\n"
    "    \tpriečinok so súbormi zákazky\n"
    "  -meno string\n"
    "    \tmeno\n"
    "    \tna dvoch riadkoch (default \"Čerešne\")\n"
    "  -port int\n"
    "    \tport servera (default 8471)\n"
    "  -server\n"
    "    \tlen server, bez okna\n"
    "  -v\tpodrobný výpis\n";

TEST(Flags, UsageLayout) {
  Sada s;
  s.fs.PrintUsage();
  EXPECT_EQ(s.out.str(), kUsage);

  // A second set covers the header without a name, a switch that is on by default, and an int
  // whose default 0 is left out.
  std::ostringstream out;
  FlagSet bez_mena("");
  bez_mena.SetOutput(out);
  bez_mena.Bool("zap", true, "zapnuté");
  bez_mena.Int("n", 0, "počet");
  bez_mena.PrintUsage();
  EXPECT_EQ(out.str(), "Usage:\n  -n int\n    \tpočet\n  -zap\n    \tzapnuté (default true)\n");
}

// Brackets make empty arguments and those with spaces visible in the trace.
std::string Popis(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// Number forms, the limits of int64_t, both dash styles and each way the flags can end. The -port
// rows show the base rules: "010" is octal 8 and "0o17" is 15.
TEST(Flags, ParseAccepts) {
  struct Pripad {
    std::vector<std::string> args;
    int64_t port;
    bool server;
    std::string data;
    std::vector<std::string> zvysok;
  } pripady[] = {
      {{}, 8471, false, "", {}},
      {{"-port", "9000"}, 9000, false, "", {}},
      {{"-port=9000"}, 9000, false, "", {}},
      {{"--port", "9000"}, 9000, false, "", {}},
      {{"--port=9000"}, 9000, false, "", {}},
      {{"-port", "0x10"}, 16, false, "", {}},
      {{"-port", "010"}, 8, false, "", {}},
      {{"-port", "0o17"}, 15, false, "", {}},
      {{"-port", "0"}, 0, false, "", {}},
      {{"-port", "1_000"}, 1000, false, "", {}},
      {{"-port", "-0b101"}, -5, false, "", {}},
      {{"-port", "+7"}, 7, false, "", {}},
      {{"-port", "-9223372036854775808"}, INT64_MIN, false, "", {}},
      {{"-port", "9223372036854775807"}, INT64_MAX, false, "", {}},
      // A value is taken from the next argument even when it looks like a flag.
      {{"-data", "-server"}, 8471, false, "-server", {}},
      {{"-data=a=b"}, 8471, false, "a=b", {}},
      {{"-data=Stiahnuté/ú"}, 8471, false, "Stiahnuté/ú", {}},
      {{"-server"}, 8471, true, "", {}},
      {{"--server=true"}, 8471, true, "", {}},
      {{"-server=T"}, 8471, true, "", {}},
      {{"-server=1"}, 8471, true, "", {}},
      {{"-server", "-server=False"}, 8471, false, "", {}},
      // A switch never takes the next argument: "false" is the first positional one.
      {{"-server", "false", "-port", "1"}, 8471, true, "", {"false", "-port", "1"}},
      {{"-port", "5", "zakazka.gvc", "-server"}, 5, false, "", {"zakazka.gvc", "-server"}},
      {{"-port", "5", "--", "-server"}, 5, false, "", {"-server"}},
      {{"--", "--"}, 8471, false, "", {"--"}},
      {{"-", "-server"}, 8471, false, "", {"-", "-server"}},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(Popis(p.args));
    // Built anew for each row, since parsed values remain in the set and would leak into the next
    // case.
    Sada s;
    ParseOutcome r = s.fs.Parse(p.args);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_FALSE(r.chyba);
    // A successful parse prints nothing.
    EXPECT_EQ(s.out.str(), "");
    EXPECT_EQ(*s.port, p.port);
    EXPECT_EQ(*s.server, p.server);
    EXPECT_EQ(*s.data, p.data);
    EXPECT_EQ(s.fs.Args(), p.zvysok);
  }
}

// Each row is refused for one reason. 9223372036854775808 is one past INT64_MAX and out of range,
// while "08" is a parse error because the leading 0 makes it octal.
TEST(Flags, ParseRejects) {
  struct Pripad {
    std::vector<std::string> args;
    std::string sprava;
  } pripady[] = {
      {{"-port", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -port: value out of range"},
      {{"-port", "-9223372036854775809"}, "invalid value \"-9223372036854775809\" for flag -port: value out of range"},
      {{"-port", "0xFFFFFFFFFFFFFFFFF"}, "invalid value \"0xFFFFFFFFFFFFFFFFF\" for flag -port: value out of range"},
      {{"-port", "x"}, "invalid value \"x\" for flag -port: parse error"},
      {{"-port", "08"}, "invalid value \"08\" for flag -port: parse error"},
      {{"-port", "0x"}, "invalid value \"0x\" for flag -port: parse error"},
      {{"-port", "1__0"}, "invalid value \"1__0\" for flag -port: parse error"},
      {{"-port", "_1"}, "invalid value \"_1\" for flag -port: parse error"},
      {{"-port", " 1"}, "invalid value \" 1\" for flag -port: parse error"},
      {{"-port="}, "invalid value \"\" for flag -port: parse error"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-server=áno"}, "invalid boolean value \"áno\" for -server: parse error"},
      {{"-server="}, "invalid boolean value \"\" for -server: parse error"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-port", "1", "--version"}, "flag provided but not defined: -version"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(Popis(p.args));
    Sada s;
    ParseOutcome r = s.fs.Parse(p.args);
    EXPECT_EQ(r.stav, ParseOutcome::Stav::Chyba);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.exit_code(), 2);
    EXPECT_EQ(r.chyba.Text(), p.sprava);
    // The returned message is also the first line printed, followed by the full usage.
    EXPECT_EQ(s.out.str(), p.sprava + "\n" + kUsage);
  }
}

TEST(Flags, HelpPrintsUsageAndExitsZero) {
  // In the last row the help request ends parsing, so the undefined -x after it is not reported.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"-help"}, {"--help", "-x"}}) {
    SCOPED_TRACE(Popis(args));
    Sada s;
    ParseOutcome r = s.fs.Parse(args);
    EXPECT_EQ(r.stav, ParseOutcome::Stav::Help);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.exit_code(), 0);
    // Compared by identity, so a new error with the same text would not do.
    EXPECT_TRUE(Is(r.chyba, ErrHelp));
    EXPECT_EQ(s.out.str(), kUsage);
  }
}

TEST(Flags, DefinedHelpIsAnOrdinaryFlag) {
  std::ostringstream out;
  FlagSet fs("prog");
  fs.SetOutput(out);
  bool* h = fs.Bool("h", false, "pomoc");
  auto r = fs.Parse(std::vector<std::string>{"-h"});
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(*h);
  EXPECT_EQ(out.str(), "");

  // Defining h takes over that name alone; -help is still undefined and asks for the usage.
  r = fs.Parse(std::vector<std::string>{"-help"});
  EXPECT_EQ(r.stav, ParseOutcome::Stav::Help);
}

TEST(Flags, ArgvSkipsProgramName) {
  Sada s;
  // The closing null is not part of the count 3 passed below.
  const char* argv[] = {"/usr/bin/prog", "-port=1", "zakazka.gvc", nullptr};
  ASSERT_TRUE(s.fs.Parse(3, argv).ok());
  EXPECT_EQ(*s.port, 1);
  EXPECT_EQ(s.fs.Args(), std::vector<std::string>{"zakazka.gvc"});
}

TEST(Flags, RefusedDefinitionsDoNotDisturbTheFirst) {
  Sada s;
  // The name belongs to a switch already. It is refused although the type differs, because names
  // are shared by all kinds.
  int64_t* druhy = s.fs.Int("server", 5, "znovu");
  s.fs.Bool("-zle", false, "");
  s.fs.String("a=b", "", "");
  EXPECT_EQ(s.out.str(),
            "prog flag redefined: server\n"
            "flag \"-zle\" begins with -\n"
            "flag \"a=b\" contains =\n");
  // Drops the three messages so that the last comparison sees the usage alone.
  s.out.str("");
  ASSERT_TRUE(s.fs.Parse(std::vector<std::string>{"-server"}).ok());
  // The argument reached the first definition, while the refused one keeps its default of 5.
  EXPECT_TRUE(*s.server);
  EXPECT_EQ(*druhy, 5);
  s.fs.PrintUsage();
  // Refused flags are stored outside the map that the usage is printed from, so the text is
  // unchanged.
  EXPECT_EQ(s.out.str(), kUsage);
}

}  // namespace
}  // namespace zaklad
