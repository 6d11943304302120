// What the package's files share; not for other packages.
#pragma once

#include "internal/zaklad/chyba.hpp"

struct sqlite3;

namespace sqlite {

// The connection's last failure: SQLite's message and primary code.
zaklad::Error chybaSpojenia(sqlite3* db);
// A failure known only by its result code.
zaklad::Error chybaKodu(int rc);

}  // namespace sqlite
