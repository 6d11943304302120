/*
 * Runs the gvc command line. Spusti picks a command by its name and argument count, and the
 * handler's return value is the exit status: 0 for success or help, 1 for a failed operation, 2
 * for wrong usage. Messages go to err, so out carries nothing but results. pack hands its options
 * to ZabalAdresar, while the other commands read an existing container through gvcread.
 */
#include "tools/gvcpack/prikazy.hpp"

#include <charconv>
#include <ostream>

#include "internal/gvcread/container.hpp"
#include "internal/gvcread/view.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcpack {

namespace {

constexpr std::string_view kPouzitie =
    "použitie:\n"
    "  gvc pack [-o OUT.gvc] [-projekt UUID] [-autor UUID] [-meta KEY=VALUE]... [-zstd LEVEL] [-raw GLOB]... DIR\n"
    "  gvc ls FILE\n"
    "  gvc cat FILE PATH\n"
    "  gvc meta FILE\n";

int Pouzitie(std::ostream& err, std::string_view sprava = {}) {
  if (!sprava.empty()) err << sprava << "\n";
  err << kPouzitie;
  return 2;
}

int Zlyhanie(std::ostream& err, const zaklad::Error& e) {
  err << e.Text() << "\n";
  return 1;
}

// The flags of pack, read like Go's flag package: -name value, -name=value, also with
// "--"; the flags end at the first other argument or after "--". -meta and -raw repeat.
int Pack(const std::vector<std::string>& args, std::ostream& err) {
  MoznostiBalenia m;
  std::string vystup;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // An empty argument or a lone "-" ends the flags too and is then taken as DIR.
    if (a.size() < 2 || a[0] != '-') break;
    a.remove_prefix(a[1] == '-' ? 2 : 1);
    // Without "=" find gives npos and the whole rest is the name. "--o=x.gvc" gives the name "o"
    // and, below, the value "x.gvc".
    std::string meno(a.substr(0, a.find('=')));
    if (meno == "h" || meno == "help") {
      err << kPouzitie;
      return 0;
    }
    // The name is checked before a value is taken. It also makes the last branch below mean -zstd:
    // a new flag needs a branch of its own, or its value would be parsed as a number.
    if (meno != "o" && meno != "projekt" && meno != "autor" && meno != "meta" && meno != "zstd" && meno != "raw") {
      return Pouzitie(err, "flag provided but not defined: -" + meno);
    }
    std::string hodnota;
    if (size_t rovna = a.find('='); rovna != std::string_view::npos) {
      hodnota = a.substr(rovna + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as it is, even with a leading dash: "-o -raw" sets the output
      // to "-raw".
      hodnota = args[++i];
    } else {
      return Pouzitie(err, "flag needs an argument: -" + meno);
    }
    if (meno == "o") {
      vystup = hodnota;
    } else if (meno == "projekt") {
      m.ProjektUUID = hodnota;
    } else if (meno == "autor") {
      m.AutorUUID = hodnota;
    } else if (meno == "raw") {
      m.Raw.push_back(hodnota);
    } else if (meno == "meta") {
      size_t rovna = hodnota.find('=');
      if (rovna == std::string::npos) {
        return Pouzitie(err, zaklad::Sprintf("invalid value %q for flag -meta: čaká sa KEY=VALUE", hodnota));
      }
      // The split is at the first "=", so "k=a=b" stores "a=b" under "k". A repeated key keeps its
      // last value.
      m.Meta[hodnota.substr(0, rovna)] = hodnota.substr(rovna + 1);
    } else {
      auto [koniec, ec] = std::from_chars(hodnota.data(), hodnota.data() + hodnota.size(), m.Uroven);
      // from_chars stops at the first character it cannot use, so the end is checked too: "3x" is
      // refused. The range of the level is not checked here.
      if (ec != std::errc() || koniec != hodnota.data() + hodnota.size()) {
        return Pouzitie(err, zaklad::Sprintf("invalid value %q for flag -zstd: parse error", hodnota));
      }
    }
  }
  // Exactly one argument must remain. Flags after DIR are not read: "DIR -o x" leaves three and
  // prints the usage.
  if (args.size() - i != 1) return Pouzitie(err);
  const std::filesystem::path dir = zaklad::CestaZTextu(args[i]);
  if (vystup.empty()) {
    std::filesystem::path meno = std::filesystem::absolute(dir).lexically_normal();
    // A trailing slash leaves an empty file name, so "a/b/" steps back to "a/b" and gives "b.gvc"
    // in the current folder. The root has no name at all and gives "out.gvc".
    if (!meno.has_filename()) meno = meno.parent_path();
    vystup = (meno.has_filename() ? zaklad::TextCesty(meno.filename()) : std::string("out")) + ".gvc";
  }
  if (zaklad::Error e = ZabalAdresar(dir, vystup, m)) return Zlyhanie(err, e);
  return 0;
}

int Ls(const std::string& subor, std::ostream& out, std::ostream& err) {
  auto c = gvcread::Open(subor);
  if (!c) return Zlyhanie(err, c.error());
  for (const gvc::Row& r : c->Rows) {
    out << r.Cesta << '\t' << r.Compression << '\t' << r.Dlzka << '\t';
    if (r.DlzkaRaw) {
      out << *r.DlzkaRaw;
    } else {
      // Marks a row without a raw length, which keeps the four tab-separated columns in place.
      out << '-';
    }
    out << '\n';
  }
  return 0;
}

int Cat(const std::string& subor, const std::string& cesta, std::ostream& out, std::ostream& err) {
  auto v = gvcread::OpenView(subor, false);
  if (!v) return Zlyhanie(err, v.error());
  auto data = v->view.GetFile(cesta);
  if (!data) return Zlyhanie(err, data.error());
  out.write(data->data(), static_cast<std::streamsize>(data->size()));
  // Flushed before the check, because a failure such as a full disk may show only when the
  // buffered bytes are written.
  out.flush();
  if (!out) return Zlyhanie(err, zaklad::Error::New("zápis na štandardný výstup zlyhal"));
  return 0;
}

int Meta(const std::string& subor, std::ostream& out, std::ostream& err) {
  auto c = gvcread::Open(subor);
  if (!c) return Zlyhanie(err, c.error());
  // The JSON is completed in memory first, so an error from Finish leaves out untouched.
  std::string json;
  zaklad::json::Writer w(json, {.indent = true});
  w.BeginObject();
  w.Key("major");
  w.Int(c->Header.Major);
  w.Key("minor");
  w.Int(c->Header.Minor);
  w.Key("projekt_uuid");
  w.String(c->Header.ProjektUUID);
  w.Key("autor_uuid");
  w.String(c->Header.AutorUUID);
  w.Key("created_ts");
  w.Int(c->Header.CreatedTS);
  w.Key("sqlite_off");
  w.Int(c->SqliteOff);
  w.Key("velkost");
  w.Int(c->FileSize);
  w.Key("has_geo");
  w.Bool(c->HasGeo);
  w.Key("meta");
  // The container's own pairs get a nested object, so a key such as "major" cannot clash with the
  // header fields.
  w.BeginObject();
  for (const auto& [k, v] : c->Meta) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  w.EndObject();
  if (zaklad::Error e = w.Finish()) return Zlyhanie(err, e);
  out << json << '\n';
  return 0;
}

}  // namespace

int Spusti(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Pouzitie(err);
  const std::string& prikaz = args[0];
  std::vector<std::string> zvysok(args.begin() + 1, args.end());
  if (prikaz == "pack") return Pack(zvysok, err);
  // With a wrong number of arguments no branch matches and the usage at the end answers; pack
  // counts its own.
  if (prikaz == "ls" && zvysok.size() == 1) return Ls(zvysok[0], out, err);
  if (prikaz == "cat" && zvysok.size() == 2) return Cat(zvysok[0], zvysok[1], out, err);
  if (prikaz == "meta" && zvysok.size() == 1) return Meta(zvysok[0], out, err);
  if (prikaz == "-h" || prikaz == "-help" || prikaz == "--help" || prikaz == "help") {
    err << kPouzitie;
    return 0;
  }
  return Pouzitie(err);
}

}  // namespace gvcpack
