// A stand-in for the printer's browser, the same on every system: it speaks the DevTools
// pipe through its C runtime's descriptors 3 (commands) and 4 (answers), messages ended by
// a zero byte, and answers every command at once with the ids the printer's start reads
// (a target, a context, a session). Browser.close is answered and ends it with 0; the end
// of its input ends it with 3. With --version it says what its version record says on
// Windows (nahradny_prehliadac.rc), as a Linux browser does.
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"

namespace {

bool Pis(std::string_view s) {
  while (!s.empty()) {
    const auto n = ::write(4, s.data(), static_cast<unsigned>(s.size()));
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::puts("Náhradník 120.0.6099.109");
    return 0;
  }
  std::string buf;
  char kus[4096];
  for (;;) {
    const auto n = ::read(3, kus, sizeof kus);
    if (n <= 0) return 3;
    buf.append(kus, static_cast<size_t>(n));
    for (size_t koniec; (koniec = buf.find('\0')) != std::string::npos; buf.erase(0, koniec + 1)) {
      auto v = zaklad::json::Parse(std::string_view(buf).substr(0, koniec));
      if (!v) return 4;
      const std::string id(v->Member("id").value_or(zaklad::json::Value{}).lexeme());
      const std::string metoda(v->Member("method").value_or(zaklad::json::Value{}).text());
      std::string odpoved = zaklad::Sprintf(
          R"({"id":%s,"result":{"targetId":"T%s","browserContextId":"K1","sessionId":"S%s"}})", id, id, id);
      odpoved += '\0';
      if (!Pis(odpoved)) return 5;
      if (metoda == "Browser.close") return 0;
    }
  }
}
