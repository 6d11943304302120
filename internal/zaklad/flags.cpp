/*
 * Turns command-line arguments into typed values in the manner of Go's flag package. Int, Bool and
 * String each build a Flag with its default and hand it to Define, which stores it in a map sorted
 * by name; the caller keeps a pointer into that Flag. Parse looks up each argument in the map and
 * lets the Flag convert the text, so flags have to be defined first. Errors in the arguments leave
 * through Fail, which writes the message and the usage.
 */
#include "internal/zaklad/flags.hpp"

#include <cstdio>
#include <limits>
#include <ostream>

#include "internal/zaklad/format.hpp"

namespace zaklad {

const Error ErrHelp = Error::New("flag: help requested");

namespace {

// The flag package reduces strconv's errors to these two texts.
const Error ErrParse = Error::New("parse error");
const Error ErrRange = Error::New("value out of range");

char Male(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may stand only between digits, or between a base prefix and a digit.
bool PodciarknutiaSpravne(std::string_view s) {
  // The kind of the last character seen: '^' at the start, '0' for a digit or base prefix, '_' for
  // an underscore, '!' for anything else.
  char videl = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Male(s[1]) == 'b' || Male(s[1]) == 'o' || Male(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1" passes while "_1" does not.
    videl = '0';
    hex = Male(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Male(c) >= 'a' && Male(c) <= 'f')) {
      videl = '0';
      continue;
    }
    if (c == '_') {
      if (videl != '0') return false;
      videl = '_';
      continue;
    }
    if (videl == '_') return false;
    videl = '!';
  }
  // An underscore at the very end has no digit after it.
  return videl != '_';
}

// strconv.ParseUint(s, 0, 64). A range error wins over a bad digit that follows it,
// as in Go, because the digits are checked one by one.
Vysledok<uint64_t> ParseUint(std::string_view s) {
  if (s.empty()) return Zle(ErrParse);
  // Kept whole because the underscore check has to see the prefix that is cut off below.
  const std::string_view s0 = s;
  unsigned zaklad = 10;
  if (s[0] == '0') {
    // Something must follow the prefix. "0x" alone falls to the octal branch, where x has the
    // value 33 and is refused as a digit.
    if (s.size() >= 3 && Male(s[1]) == 'b') {
      zaklad = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Male(s[1]) == 'o') {
      zaklad = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Male(s[1]) == 'x') {
      zaklad = 16;
      s.remove_prefix(2);
    } else {
      zaklad = 8;
      // For "0" this leaves nothing to loop over and n stays 0; "010" leaves "10", which is 8.
      s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The smallest n whose product with the base no longer fits. In base 10 it is
  // 1844674407370955162; one less gives 18446744073709551610, which still fits.
  const uint64_t hranica = kMax / zaklad + 1;
  bool podciarknutia = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      podciarknutia = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (Male(c) >= 'a' && Male(c) <= 'z') {
      d = static_cast<unsigned>(Male(c) - 'a') + 10;
    } else {
      return Zle(ErrParse);
    }
    if (d >= zaklad) return Zle(ErrParse);
    if (n >= hranica) return Zle(ErrRange);
    n *= zaklad;
    const uint64_t n1 = n + d;
    // The product fitted, but the digit can still wrap the sum: 18446744073709551610 + 6 becomes
    // 0, which is less than n.
    if (n1 < n) return Zle(ErrRange);
    n = n1;
  }
  if (podciarknutia && !PodciarknutiaSpravne(s0)) return Zle(ErrParse);
  return n;
}

// strconv.ParseInt(s, 0, 64).
Vysledok<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return Zle(ErrParse);
  bool zaporne = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    zaporne = true;
    s.remove_prefix(1);
  }
  // ParseUint knows no signs, so "+-5" and a lone "-" are parse errors.
  auto u = ParseUint(s);
  if (!u) return Zle(u.error());
  constexpr uint64_t kHranica = uint64_t{1} << 63;
  if (!zaporne && *u >= kHranica) return Zle(ErrRange);
  // The negative side reaches one further: a magnitude of exactly 2^63 is allowed.
  if (zaporne && *u > kHranica) return Zle(ErrRange);
  // Negated while still unsigned, where wrapping is defined. For 2^63 the result is 2^63 again,
  // which converts to INT64_MIN.
  if (zaporne) return static_cast<int64_t>(0 - *u);
  return static_cast<int64_t>(*u);
}

// strconv.ParseBool.
Vysledok<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Zle(ErrParse);
}

}  // namespace

// One flag; druh tells which of i, b and s holds its value. Each Flag is allocated separately, so
// pointers to these fields stay valid while the map and the vector of refused flags grow.
struct FlagSet::Flag {
  enum class Druh { Int, Bool, String };
  Druh druh;
  std::string name;
  std::string help;
  std::string def_text;  // the default as the usage shows it
  int64_t i = 0;
  bool b = false;
  std::string s;

  // Stores the value after a successful conversion, so refused text leaves the previous one in
  // place.
  Error Nastav(std::string_view v) {
    switch (druh) {
      case Druh::Int: {
        auto r = ParseInt(v);
        if (!r) return r.error();
        i = *r;
        return {};
      }
      case Druh::Bool: {
        auto r = ParseBool(v);
        if (!r) return r.error();
        b = *r;
        return {};
      }
      case Druh::String:
        s = v;
        return {};
    }
    return {};
  }

  // Judged by the text of the default, because Parse may have changed the value before the usage
  // is printed.
  bool JeNulovyDef() const {
    switch (druh) {
      case Druh::Int: return def_text == "0";
      case Druh::Bool: return def_text == "false";
      case Druh::String: return def_text.empty();
    }
    return true;
  }
};

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

// Standard error goes through stdio, not std::cerr: a program that never prints through a
// stream then never sets up the iostreams and their locale at start.
void FlagSet::pis(std::string_view riadok) const {
  if (out_) {
    *out_ << riadok << '\n';
  } else {
    std::fwrite(riadok.data(), 1, riadok.size(), stderr);
    std::fputc('\n', stderr);
  }
}

// Defined here because deleting a Flag needs its full type, which the header just declares.
FlagSet::~FlagSet() = default;

// Stores f under its name, or in refused_ when the name is not acceptable. Both owners keep it for
// the life of the set, so the result is valid either way and the callers need no check.
FlagSet::Flag* FlagSet::Define(std::string_view name, std::string_view help, std::unique_ptr<Flag> f) {
  f->name = name;
  f->help = help;
  std::string chyba;
  if (!name.empty() && name[0] == '-') {
    chyba = Sprintf("flag %q begins with -", name);
  } else if (name.find('=') != std::string_view::npos) {
    chyba = Sprintf("flag %q contains =", name);
  } else if (flags_.contains(name)) {
    chyba = name_.empty() ? Sprintf("flag redefined: %s", name) : Sprintf("%s flag redefined: %s", name_, name);
  }
  // Taken before f is moved away.
  Flag* p = f.get();
  if (!chyba.empty()) {
    pis(chyba);
    refused_.push_back(std::move(f));
  } else {
    flags_.emplace(std::string(name), std::move(f));
  }
  return p;
}

int64_t* FlagSet::Int(std::string_view name, int64_t def, std::string_view help) {
  auto f = std::make_unique<Flag>();
  f->druh = Flag::Druh::Int;
  f->i = def;
  f->def_text = std::to_string(def);
  return &Define(name, help, std::move(f))->i;
}

bool* FlagSet::Bool(std::string_view name, bool def, std::string_view help) {
  auto f = std::make_unique<Flag>();
  f->druh = Flag::Druh::Bool;
  f->b = def;
  f->def_text = def ? "true" : "false";
  return &Define(name, help, std::move(f))->b;
}

std::string* FlagSet::String(std::string_view name, std::string_view def, std::string_view help) {
  auto f = std::make_unique<Flag>();
  f->druh = Flag::Druh::String;
  f->s = def;
  f->def_text = def;
  return &Define(name, help, std::move(f))->s;
}

ParseOutcome FlagSet::Fail(const std::string& message) {
  pis(message);
  PrintUsage();
  return {ParseOutcome::Stav::Chyba, Error::New(message)};
}

ParseOutcome FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  // Captures i by reference, so args_ receives whatever is unconsumed at the moment of the call.
  // Each exit therefore advances i first: after a bad value in "-port x rest", Args() is "rest".
  auto koniec = [&](ParseOutcome o) {
    args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return o;
  };
  while (i < args.size()) {
    const std::string& s = args[i];
    // An empty argument and a lone "-" count as positional and end the flags.
    if (s.size() < 2 || s[0] != '-') break;
    size_t pomlcky = 1;
    if (s[1] == '-') {
      pomlcky = 2;
      if (s.size() == 2) {
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(s).substr(pomlcky);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      ++i;
      return koniec(Fail("bad flag syntax: " + s));
    }
    ++i;
    bool ma_hodnotu = false;
    std::string_view hodnota;
    // The '=' cannot be the first character: that was rejected above.
    if (size_t rovna = name.find('=', 1); rovna != std::string_view::npos) {
      hodnota = name.substr(rovna + 1);
      ma_hodnotu = true;
      name = name.substr(0, rovna);
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached when the name is not in the map, so a program can define its own -h or -help.
      if (name == "help" || name == "h") {
        PrintUsage();
        return koniec({ParseOutcome::Stav::Help, ErrHelp});
      }
      return koniec(Fail(Sprintf("flag provided but not defined: -%s", name)));
    }
    Flag& f = *it->second;
    if (f.druh == Flag::Druh::Bool) {
      // A switch without '=' is true and leaves the next argument alone.
      if (!ma_hodnotu) hodnota = "true";
      if (Error e = f.Nastav(hodnota)) {
        return koniec(Fail(Sprintf("invalid boolean value %q for -%s: %v", hodnota, name, e)));
      }
      continue;
    }
    if (!ma_hodnotu && i < args.size()) {
      // Taken as it stands, even if it begins with '-'. The view points into args, which outlives
      // the loop.
      hodnota = args[i++];
      ma_hodnotu = true;
    }
    if (!ma_hodnotu) return koniec(Fail(Sprintf("flag needs an argument: -%s", name)));
    if (Error e = f.Nastav(hodnota)) {
      return koniec(Fail(Sprintf("invalid value %q for flag -%s: %v", hodnota, name, e)));
    }
  }
  return koniec({});
}

ParseOutcome FlagSet::Parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null argv gives no arguments, and a null entry an empty one.
  for (int i = 1; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return Parse(args);
}

void FlagSet::PrintUsage() const {
  if (name_.empty()) {
    pis("Usage:");
  } else {
    pis("Usage of " + name_ + ":");
  }
  PrintDefaults();
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, f] : flags_) {
    std::string riadok = "  -" + name;
    // A name in back quotes in the help text names the value; the quotes are dropped.
    std::string help = f->help;
    std::string typ;
    bool v_uvodzovkach = false;
    // Needs both quotes; with a single one the help text stays unchanged and the type names the
    // value.
    if (size_t a = help.find('`'); a != std::string::npos) {
      if (size_t b = help.find('`', a + 1); b != std::string::npos) {
        typ = help.substr(a + 1, b - a - 1);
        help = help.substr(0, a) + typ + help.substr(b + 1);
        v_uvodzovkach = true;
      }
    }
    if (!v_uvodzovkach) {
      switch (f->druh) {
        case Flag::Druh::Int: typ = "int"; break;
        case Flag::Druh::Bool: typ = ""; break;
        case Flag::Druh::String: typ = "string"; break;
      }
    }
    if (!typ.empty()) riadok += " " + typ;
    // A one-letter switch keeps its help on the same line.
    if (riadok.size() <= 4) {
      riadok += '\t';
    } else {
      riadok += "\n    \t";
    }
    // Further lines of the help get the same indent as the first.
    for (char c : help) {
      if (c == '\n') {
        riadok += "\n    \t";
      } else {
        riadok += c;
      }
    }
    if (!f->JeNulovyDef()) {
      if (f->druh == Flag::Druh::String) {
        riadok += " (default " + Quote(f->def_text) + ")";
      } else {
        riadok += " (default " + f->def_text + ")";
      }
    }
    pis(riadok);
  }
}

}  // namespace zaklad
