// The gvc tool (see tools/gvcpack/prikazy.hpp).

#include <exception>
#include <iostream>

#include "tools/gvcpack/prikazy.hpp"

int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return gvcpack::Spusti(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
