// Command-line flags in the manner of Go's flag package.
//
//   zaklad::FlagSet fs("grevanor3d");
//   int64_t* port = fs.Int("port", 8471, "port servera");
//   bool* server = fs.Bool("server", false, "len server, bez okna");
//   auto r = fs.Parse(argc, argv);
//   if (!r.ok()) return r.exit_code();
//
// Forms: -name value, -name=value, the same with "--"; a switch (bool) is -name or
// -name=true|false. Parsing stops at the first argument that is not a flag (it and all
// after it are Args()) or after a lone "--". Messages and the usage go to standard error
// (or the stream of SetOutput).
//
// A FlagSet owns the values it hands out: the pointers stay valid for its life. It is not
// synchronised; define and parse on one thread, read the values anywhere after that.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// What Parse returns after -h / -help when no such flag is defined: "flag: help requested".
extern const Error ErrHelp;

// What Parse found: go on (ok), or stop with exit_code() — 0 after a help request, 2 after
// an error. The message has already been written to the output together with the usage.
struct ParseOutcome {
  enum class Stav { Ok, Help, Chyba };
  Stav stav = Stav::Ok;
  // ErrHelp for Help, the message for Chyba, empty for Ok.
  Error chyba;

  bool ok() const { return stav == Stav::Ok; }
  int exit_code() const { return stav == Stav::Chyba ? 2 : 0; }
};

class FlagSet {
 public:
  // The name appears in the usage header ("Usage of NAME:"); empty gives "Usage:".
  explicit FlagSet(std::string name);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  ~FlagSet();

  // Define a flag and return where its value lives. The help text is shown as given
  // (UTF-8); a part in back quotes names the value in the usage ("`cesta`").
  // A name that begins with '-', contains '=' or is already defined is refused:
  // the message goes to the output and the returned value is never set by Parse.
  int64_t* Int(std::string_view name, int64_t def, std::string_view help);
  bool* Bool(std::string_view name, bool def, std::string_view help);
  std::string* String(std::string_view name, std::string_view def, std::string_view help);

  // Parses the arguments without the program name.
  ParseOutcome Parse(const std::vector<std::string>& args);
  // Parses argv[1..argc).
  ParseOutcome Parse(int argc, const char* const* argv);

  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return args_; }

  // Where messages and the usage are written; standard error (through stdio) unless
  // changed. The stream must outlive the FlagSet or be replaced first.
  void SetOutput(std::ostream& out) { out_ = &out; }

  // "Usage of NAME:" followed by PrintDefaults.
  void PrintUsage() const;
  // One entry per flag, sorted by name: "  -name type\n    \thelp (default x)\n".
  void PrintDefaults() const;

 private:
  struct Flag;
  Flag* Define(std::string_view name, std::string_view help, std::unique_ptr<Flag> f);
  ParseOutcome Fail(const std::string& message);

  std::string name_;
  // One line of a message or the usage, with its '\n'.
  void pis(std::string_view riadok) const;

  std::ostream* out_ = nullptr;  // null: standard error
  std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
  // Storage handed out for refused definitions.
  std::vector<std::unique_ptr<Flag>> refused_;
  std::vector<std::string> args_;
};

}  // namespace zaklad
