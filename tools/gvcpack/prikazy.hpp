// The gvc command-line tool: pack a folder into a container, list, extract and show one.
//
//   gvc pack [-o OUT.gvc] [-projekt UUID] [-autor UUID] [-meta KEY=VALUE]... [-zstd LEVEL]
//            [-raw GLOB]... DIR
//                         every file under DIR; OUT defaults to DIR's name + ".gvc" in the
//                         current folder, the zstd level to 3, the project UUID to a
//                         random one, the author UUID to zeros
//   gvc ls FILE           one line per catalogue row, in id order:
//                         cesta TAB compression TAB dlzka TAB dlzka_raw (or -)
//   gvc cat FILE PATH     the payload's bytes, extracted with every check
//   gvc meta FILE         the header fields and the meta map as indented JSON
//
// Failures print the error text on standard error and exit 1; a wrong command line
// prints the usage and exits 2.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace gvcpack {

struct MoznostiBalenia {
  // Empty: a random one.
  std::string ProjektUUID;
  // Empty: all zeros.
  std::string AutorUUID;
  std::map<std::string, std::string> Meta;
  int Uroven = kPredvolenaUroven;
  // Files that match one of these shell patterns are stored without compression. A
  // pattern matches the path relative to the folder ("*" stops at "/"); one without
  // "/" also matches the file's own name in any subfolder.
  std::vector<std::string> Raw;
};

// A container at vystup of every regular file under dir: paths relative to dir with "/",
// rows in byte order of path, XXH64 and dlzka_raw recorded, the media type by extension.
// The output file itself is left out when it lies under dir. The file is written under
// OUT.tmp and moved onto vystup when complete; a failed pack leaves vystup as it was.
zaklad::Error ZabalAdresar(const std::filesystem::path& dir, const std::string& vystup, const MoznostiBalenia& m);

// The tool on these arguments (without the program name); returns the exit status.
int Spusti(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace gvcpack
