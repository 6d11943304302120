// Test support: a VFS over SQLite's default one that fails, or ends the whole process, at
// an exact write, sync or deletion, so that a test of a crash or of a failing disk lands on
// the same point on every run rather than on wherever a timer happened to fire.
//
// One rule holds for the whole process at a time; set it before the connection under test
// is opened through Vfs() and remove it afterwards. Connections of the default VFS are not
// affected. The counters are shared by every connection of the VFS.
#pragma once

#include <string>

namespace sqlitetest {

enum class Operacia { Zapis, Synchronizacia, Zmazanie };
enum class Subor { Databaza, Zurnal };
enum class Ucinok {
  // The process ends with kKodKonca right after the n-th operation has been done: no
  // destructor, no exit handler, nothing of SQLite's runs after it, as in a crash.
  KoniecProcesu,
  // The n-th operation and every later one of its kind fail with SQLite's I/O error,
  // as on a disk that has gone bad.
  Chyba,
};

struct Pravidlo {
  Operacia operacia;
  Subor subor;
  int n;
  Ucinok ucinok;
};

// The exit status of a process ended by a rule.
inline constexpr int kKodKonca = 86;

// The VFS's name, for sqlite::Moznosti::vfs or "?vfs=" of a URI; registered on first use.
const char* Vfs();
// Sets the rule, the counters back to zero.
void NastavPravidlo(const Pravidlo& p);
void ZrusPravidlo();
// How many operations of the kind the VFS has seen since the rule was last set.
int Pocet(Operacia o, Subor s);

}  // namespace sqlitetest
