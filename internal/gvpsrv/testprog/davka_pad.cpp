// Test helper for the crash tests: applies one large batch to a GVP file and says "zacinam"
// on standard output just before the batch starts, so that the test can kill it in the
// middle. The batch inserts COUNT points, or with "update" rewrites the names of the points
// with fid 1 to COUNT: longer names split the pages that hold committed rows, so a kill
// leaves those pages half rewritten in the file itself until the journal is rolled back.
// Usage: gvpsrv_davka_pad FILE COUNT [update]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/gvpsrv/sluzba.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const bool prepis = argc == 4 && std::string(argv[3]) == "update";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 3;
  sqlite3_busy_timeout(db, 5000);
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
  auto r = gvpsrv::zapisDavku(db, ops);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Text().c_str());
    return 5;
  }
  std::puts("hotovo");
  sqlite3_close(db);
  return 0;
}
