// The gvc tool (see tools/gvcpack/prikazy.hpp).

#include <exception>
#include <iostream>

#include "internal/zaklad/platforma.hpp"
#include "tools/gvcpack/prikazy.hpp"

int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    return gvcpack::Spusti(zaklad::ArgumentyProgramu(argc, argv), std::cout, std::cerr);
  } catch (const std::exception& e) {
    // An escaped exception ends with status 1, the same as a command that failed, instead of
    // terminating the program.
    std::cerr << e.what() << "\n";
    return 1;
  }
}
