// The child the process tests start, the same on every system (a plugin stands where it
// stands): dieta MODE [ARG]
//   cat            copies standard input to standard output
//   spi S          sleeps S seconds
//   koniec K       writes "chyba" to standard error and exits with K
//   bez-vstupu     closes its standard input, then sleeps 5 s
//   vnuk           starts "dieta spi 30" as a child that must die with it (its output
//                  is ours), says "ok" and sleeps 30 s
//   prostredie M   writes the variable M of its environment ("<nie>" when it has none)
//   skupina        starts "dieta spi 30" as an ordinary child (its output is ours), says
//                  "ok" and sleeps 30 s
//   rury           reads one line from descriptor 3 through the C runtime and writes it
//                  back on descriptor 4, with "+" when descriptor 5 is open too (no other
//                  descriptor may reach it) and "-" when it is not; then "hotovo" on
//                  standard output
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "internal/zaklad/platforma.hpp"

int main(int argc, char** argv) {
  const std::string rezim = argc > 1 ? argv[1] : "";
  const int cislo = argc > 2 ? std::atoi(argv[2]) : 0;
  if (rezim == "cat") {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
    return 0;
  }
  if (rezim == "spi") {
    std::this_thread::sleep_for(std::chrono::seconds(cislo));
    return 0;
  }
  if (rezim == "koniec") {
    std::fputs("chyba\n", stderr);
    return cislo;
  }
  if (rezim == "bez-vstupu") {
    std::fclose(stdin);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 0;
  }
  if (rezim == "prostredie") {
    const char* v = argc > 2 ? std::getenv(argv[2]) : nullptr;
    std::printf("%s\n", v ? v : "<nie>");
    return 0;
  }
  if (rezim == "rury") {
    std::string riadok;
    char buf[4096];
    while (riadok.empty() || riadok.back() != '\n') {
      const auto n = ::read(3, buf, sizeof buf);
      if (n <= 0) return 5;
      riadok.append(buf, static_cast<size_t>(n));
    }
    // Writing nothing to a descriptor only checks that it is open.
    riadok += ::write(5, "", 0) == 0 ? "+" : "-";
    for (size_t hotove = 0; hotove < riadok.size();) {
      const auto n = ::write(4, riadok.data() + hotove, static_cast<unsigned>(riadok.size() - hotove));
      if (n <= 0) return 6;
      hotove += static_cast<size_t>(n);
    }
    std::puts("hotovo");
    return 0;
  }
  if (rezim == "vnuk" || rezim == "skupina") {
    auto ja = zaklad::CestaProgramu();
    if (!ja) return 2;
    zaklad::Spustac spustac;
    auto p = spustac.Spusti({.argv = {ja->string(), "spi", "30"}, .vystup = zaklad::Prud::Zdedeny, .zomri_s_rodicom = rezim == "vnuk"});
    if (!p) {
      std::fprintf(stderr, "%s\n", p.error().Text().c_str());
      return 3;
    }
    std::puts("ok");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  std::fprintf(stderr, "dieta: neznámy režim %s\n", rezim.c_str());
  return 64;
}
