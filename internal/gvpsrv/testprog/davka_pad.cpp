// Test helper for the crash tests: applies one large batch to a GVP file and says "zacinam"
// on standard output just before the batch starts. The batch inserts COUNT points, or with
// "update" rewrites the names of the points with fid 1 to COUNT: longer names split the
// pages that hold committed rows, so an end in the middle leaves those pages half rewritten
// in the file itself until the journal is rolled back.
//
// With KILL, written OPERATION:FILE:N (OPERATION zapis, sync or zmazanie; FILE databaza or
// zurnal), the process ends with status 86 right after its N-th such operation, through the
// test VFS, at the same point of the batch on every run. "hotovo" follows a batch that
// committed.
// Usage: gvpsrv_davka_pad FILE COUNT [insert|update] [KILL]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/sqlite/sqlitetest/vfs.hpp"

namespace {

// "zapis:databaza:12" as a rule that ends the process.
std::optional<sqlitetest::Pravidlo> koniec(const std::string& text) {
  static const std::map<std::string, sqlitetest::Operacia> operacie = {
      {"zapis", sqlitetest::Operacia::Zapis},
      {"sync", sqlitetest::Operacia::Synchronizacia},
      {"zmazanie", sqlitetest::Operacia::Zmazanie}};
  static const std::map<std::string, sqlitetest::Subor> subory = {{"databaza", sqlitetest::Subor::Databaza},
                                                                  {"zurnal", sqlitetest::Subor::Zurnal}};
  const size_t a = text.find(':'), b = text.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) return std::nullopt;
  auto o = operacie.find(text.substr(0, a));
  auto s = subory.find(text.substr(a + 1, b - a - 1));
  const int n = std::atoi(text.c_str() + b + 1);
  if (o == operacie.end() || s == subory.end() || n <= 0) return std::nullopt;
  return sqlitetest::Pravidlo{o->second, s->second, n, sqlitetest::Ucinok::KoniecProcesu};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return 2;
  const bool prepis = argc >= 4 && std::string(argv[3]) == "update";
  sqlite::Moznosti m;
  m.cakanie = std::chrono::milliseconds(5000);
  if (argc == 5) {
    auto p = koniec(argv[4]);
    if (!p) return 2;
    sqlitetest::NastavPravidlo(*p);
    m.vfs = sqlitetest::Vfs();
  }
  auto db = sqlite::Databaza::Otvor(argv[1], m);
  if (!db) return 3;
  const long n = std::strtol(argv[2], nullptr, 10);
  std::string text = "[";
  for (long i = 0; i < n; i++) {
    if (i) text += ',';
    if (prepis) {
      text += R"({"op":"update","tabulka":"gv_body","id":)" + std::to_string(i + 1) + R"(,"data":{"nazov":")" +
              std::string(240, 'p') + "\"}}";
    } else {
      text += R"({"op":"insert","tabulka":"gv_body","data":{"nazov":"pad","geom":{"typ":"point","body":[[)" +
              std::to_string(-740000 - i) + ",-1040000,250]]}}}";
    }
  }
  text += "]";
  auto v = zaklad::json::Parse(text);
  if (!v) return 4;
  std::vector<gvpsrv::Op> ops;
  for (const auto& e : v->Elements()) ops.push_back(*gvpsrv::DekodujOp(e));
  std::puts("zacinam");
  std::fflush(stdout);
  auto r = gvpsrv::zapisDavku(*db, ops);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Text().c_str());
    return 5;
  }
  std::puts("hotovo");
  return 0;
}
