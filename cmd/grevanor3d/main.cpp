// The program's entry: the version request, the command line, and the report of a failed
// start.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/grevanor3d/start.hpp"
#include "internal/zaklad/flags.hpp"
#include "internal/zaklad/platforma.hpp"

// Answers a version request, or fills a Volby from the environment and the command line and hands
// it to run(). The exit code is 0 after a version request or a good run, the parser's own code
// when parsing stops the start, and 1 when the host check or run() returns an error.
int main(int argc, char** argv) {
  using namespace grevanor3d;
  // Looks at the first argument alone and comes before parsing, so "--version" after another
  // switch goes to the flag parser instead.
  if (argc > 1 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-version")) {
    // stdio, not iostreams: a start that never touches a stream never sets them up.
    std::fputs((std::string(kNazovProgramu) + " " + std::string(kVerziaProgramu) + "\n").c_str(), stdout);
    return 0;
  }

  Volby v;
  // A variable that is set but empty counts as unset and leaves v.zdroj at its default.
  if (const char* zdroj = std::getenv("GREVANOR3D_ZDROJ"); zdroj && *zdroj) v.zdroj = zdroj;

  zaklad::FlagSet fs("grevanor3d");
  int64_t* port = fs.Int("port", 0, "port (0 = uložený v nastavenia.json; prvý beh 8471/8472/8473, potom voľný)");
  bool* lan = fs.Bool("lan", false, "počúvať aj na sieti (default len localhost)");
  std::string* host = fs.String(
      "host", "", "pri -lan ďalšie mená tohto stroja, na ktoré smie server odpovedať (alias, FQDN; čiarkou)");
  bool* prehliadac = fs.Bool("prehliadac", false, "otvoriť v systémovom prehliadači namiesto okna");
  bool* server = fs.Bool("server", false, "len server, bez okna (URL na stdout)");
  std::string* data = fs.String("data", "", "adresár so zákazkovými .gvc (default: vedľa exe)");
  std::string* projekty = fs.String("projekty", "",
                                    "adresár projektových .gvp zákazky (default: adresár zákazky) — pracovná kópia, "
                                    "originál ostane nezmenený");
  bool* lenCitanie =
      fs.Bool("len-citanie", false, "len na čítanie — zápis do projektového .gvp odmietne (gvp/write → 405)");
  // The returned pointer is dropped, so the switch changes nothing, not even the effect of
  // -len-citanie.
  fs.Bool("zapis", false, "zastaraný — zápis je predvolený, prepínač sa ignoruje");

  zaklad::ParseOutcome parsed = fs.Parse(zaklad::ArgumentyProgramu(argc, argv));
  if (!parsed.ok()) return parsed.exit_code();

  v.port = *port;
  v.lan = *lan;
  v.host = *host;
  v.prehliadac = *prehliadac;
  v.server = *server;
  v.data = *data;
  v.projekty = *projekty;
  v.lenCitanie = *lenCitanie;
  v.argumenty = fs.Args();

  // run() starts only if the host check passes; either error ends in the same report below.
  zaklad::Error chyba = overHostyLan(v.lan, v.host);
  if (!chyba) chyba = run(v);
  if (chyba) {
    if (v.server) {
      std::fputs((chyba.Text() + "\n").c_str(), stderr);
    } else {
      // Falls back to standard error by itself when no dialog can be shown.
      hlaskaChyby(chyba.Text());
    }
    return 1;
  }
  return 0;
}
