/*
 * Puts a thin VFS in front of SQLite's default one and passes each call on to it, counting writes
 * and syncs of the main database and its journal, and journal deletions. Around such an operation
 * zlyha runs first and may turn it into an I/O error, and pokracuj runs after it and may end the
 * process. Both consult the single rule in g_pravidlo, which NastavPravidlo installs and
 * ZrusPravidlo removes. Vfs() has to run before the rest, since it finds the default VFS and
 * registers this one.
 */
#include "internal/sqlite/sqlitetest/vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace sqlitetest {
namespace {

std::mutex g_mu;  // guards g_pravidlo
std::optional<Pravidlo> g_pravidlo;
// Indexed by the values of Operacia and Subor. The counters are atomic because zlyha raises them
// before it takes g_mu and Pocet reads them without it.
std::atomic<int> g_pocty[3][2];

sqlite3_vfs* g_zaklad = nullptr;

// A file of this VFS: SQLite's part first, the default VFS's file right behind it.
struct Obal {
  // Must stay the first member: SQLite hands back a sqlite3_file*, and obal casts that same
  // address to Obal*.
  sqlite3_file zaklad;
  Subor druh;
  bool sledovany;
  // this + 1 is the first byte past the Obal. That room exists because Vfs() sets szOsFile to
  // sizeof(Obal) plus the size the default VFS asks for.
  sqlite3_file* vnutorny() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

Obal* obal(sqlite3_file* f) { return reinterpret_cast<Obal*>(f); }

// Counts one operation and answers what the rule wants of it: true to fail it. A rule
// that ends the process is applied by pokracuj after the operation has been done.
bool zlyha(Operacia o, Subor s) {
  // Counted before the rule is looked at, so operations that are made to fail are included in
  // Pocet.
  const int n = ++g_pocty[static_cast<int>(o)][static_cast<int>(s)];
  std::lock_guard lock(g_mu);
  // With n = 3 the first two matching operations pass, and the third and those after it fail.
  return g_pravidlo && g_pravidlo->ucinok == Ucinok::Chyba && g_pravidlo->operacia == o &&
         g_pravidlo->subor == s && n >= g_pravidlo->n;
}

// Expects zlyha to have counted this operation already and only reads the counter. The match is
// exact: with n = 2 the process ends once the second operation has been done, whatever result code
// it gave.
void pokracuj(Operacia o, Subor s) {
  const int n = g_pocty[static_cast<int>(o)][static_cast<int>(s)];
  bool koniec = false;
  {
    std::lock_guard lock(g_mu);
    koniec = g_pravidlo && g_pravidlo->ucinok == Ucinok::KoniecProcesu && g_pravidlo->operacia == o &&
             g_pravidlo->subor == s && n == g_pravidlo->n;
  }
  if (koniec) std::_Exit(kKodKonca);
}

int Zavri(sqlite3_file* f) {
  sqlite3_file* v = obal(f)->vnutorny();
  // A file whose inner open failed has no methods, and so nothing to close.
  return v->pMethods ? v->pMethods->xClose(v) : SQLITE_OK;
}
int Citaj(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xRead(v, b, n, o);
}
int Zapis(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  Obal* ob = obal(f);
  // The short circuit keeps untracked files out of the counters as well. A write made to fail
  // returns before the default VFS is called, so none of its bytes reach the file.
  if (ob->sledovany && zlyha(Operacia::Zapis, ob->druh)) return SQLITE_IOERR_WRITE;
  const int rc = ob->vnutorny()->pMethods->xWrite(ob->vnutorny(), b, n, o);
  if (ob->sledovany) pokracuj(Operacia::Zapis, ob->druh);
  return rc;
}
int Skrat(sqlite3_file* f, sqlite3_int64 n) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xTruncate(v, n);
}
int Synchronizuj(sqlite3_file* f, int flags) {
  Obal* ob = obal(f);
  if (ob->sledovany && zlyha(Operacia::Synchronizacia, ob->druh)) return SQLITE_IOERR_FSYNC;
  const int rc = ob->vnutorny()->pMethods->xSync(ob->vnutorny(), flags);
  if (ob->sledovany) pokracuj(Operacia::Synchronizacia, ob->druh);
  return rc;
}
int Velkost(sqlite3_file* f, sqlite3_int64* n) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xFileSize(v, n);
}
int Zamkni(sqlite3_file* f, int l) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xLock(v, l);
}
int Odomkni(sqlite3_file* f, int l) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xUnlock(v, l);
}
int ZamokRezervovany(sqlite3_file* f, int* r) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xCheckReservedLock(v, r);
}
int Ovladanie(sqlite3_file* f, int op, void* arg) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xFileControl(v, op, arg);
}
int Sektor(sqlite3_file* f) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xSectorSize(v);
}
int Vlastnosti(sqlite3_file* f) {
  sqlite3_file* v = obal(f)->vnutorny();
  return v->pMethods->xDeviceCharacteristics(v);
}

// Version 1: no shared memory and no memory mapping, so SQLite reads and writes every
// page through the methods above (and WAL mode is not available on this VFS).
const sqlite3_io_methods kMetody = {1,      Zavri,  Citaj,            Zapis,     Skrat,  Synchronizuj, Velkost,
                                    Zamkni, Odomkni, ZamokRezervovany, Ovladanie, Sektor, Vlastnosti};

int Otvor(sqlite3_vfs*, const char* meno, sqlite3_file* f, int flags, int* vystup) {
  Obal* ob = obal(f);
  ob->zaklad.pMethods = nullptr;
  // Only the main database and its rollback journal are tracked; temporary files and the like go
  // straight through. For those druh comes out as Zurnal, but it is not consulted while sledovany
  // is false.
  ob->sledovany = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  ob->druh = (flags & SQLITE_OPEN_MAIN_DB) ? Subor::Databaza : Subor::Zurnal;
  const int rc = g_zaklad->xOpen(g_zaklad, meno, ob->vnutorny(), flags, vystup);
  // SQLite calls xClose even after a failed open if pMethods is set, so the methods are published
  // only when the inner file has its own.
  if (ob->vnutorny()->pMethods != nullptr) ob->zaklad.pMethods = &kMetody;
  return rc;
}

// xDelete receives no open flags, so the name's ending, as in "a.db-journal", is what tells a
// journal here.
bool jeZurnal(const char* meno) {
  const size_t n = std::strlen(meno);
  return n >= 8 && std::strcmp(meno + n - 8, "-journal") == 0;
}

int Zmaz(sqlite3_vfs*, const char* meno, int sync) {
  const bool zurnal = jeZurnal(meno);
  if (zurnal && zlyha(Operacia::Zmazanie, Subor::Zurnal)) return SQLITE_IOERR_DELETE;
  const int rc = g_zaklad->xDelete(g_zaklad, meno, sync);
  if (zurnal) pokracuj(Operacia::Zmazanie, Subor::Zurnal);
  return rc;
}
int Pristup(sqlite3_vfs*, const char* meno, int flags, int* r) { return g_zaklad->xAccess(g_zaklad, meno, flags, r); }
int PlneMeno(sqlite3_vfs*, const char* meno, int n, char* out) { return g_zaklad->xFullPathname(g_zaklad, meno, n, out); }
void* OtvorKniznicu(sqlite3_vfs*, const char* m) { return g_zaklad->xDlOpen(g_zaklad, m); }
void ChybaKniznice(sqlite3_vfs*, int n, char* t) { g_zaklad->xDlError(g_zaklad, n, t); }
void (*Symbol(sqlite3_vfs*, void* k, const char* s))(void) { return g_zaklad->xDlSym(g_zaklad, k, s); }
void ZavriKniznicu(sqlite3_vfs*, void* k) { g_zaklad->xDlClose(g_zaklad, k); }
int Nahoda(sqlite3_vfs*, int n, char* out) { return g_zaklad->xRandomness(g_zaklad, n, out); }
int Spi(sqlite3_vfs*, int us) { return g_zaklad->xSleep(g_zaklad, us); }
int Cas(sqlite3_vfs*, double* t) { return g_zaklad->xCurrentTime(g_zaklad, t); }
int PoslednaChyba(sqlite3_vfs*, int n, char* t) { return g_zaklad->xGetLastError(g_zaklad, n, t); }

// The two zeros after the version are szOsFile and mxPathname, which Vfs() fills in from the
// default VFS.
sqlite3_vfs g_vfs = {1,      0,        0,     nullptr,       "sqlitetest",  nullptr, Otvor,
                     Zmaz,   Pristup,  PlneMeno, OtvorKniznicu, ChybaKniznice, Symbol, ZavriKniznicu,
                     Nahoda, Spi,      Cas,   PoslednaChyba};

}  // namespace

const char* Vfs() {
  static std::once_flag raz;
  std::call_once(raz, [] {
    sqlite3_initialize();
    g_zaklad = sqlite3_vfs_find(nullptr);
    // Both sizes must be set before registration, because SQLite allocates szOsFile bytes for each
    // file it opens.
    g_vfs.szOsFile = static_cast<int>(sizeof(Obal)) + g_zaklad->szOsFile;
    g_vfs.mxPathname = g_zaklad->mxPathname;
    // The 0 leaves the default VFS as it is; a connection gets this one only by asking for its
    // name.
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return g_vfs.zName;
}

void NastavPravidlo(const Pravidlo& p) {
  Vfs();
  // Zeroed before the rule is installed, so that its n counts from this call and not from earlier
  // operations.
  for (auto& o : g_pocty) {
    for (auto& s : o) s = 0;
  }
  std::lock_guard lock(g_mu);
  g_pravidlo = p;
}

void ZrusPravidlo() {
  std::lock_guard lock(g_mu);
  g_pravidlo.reset();
}

int Pocet(Operacia o, Subor s) { return g_pocty[static_cast<int>(o)][static_cast<int>(s)]; }

}  // namespace sqlitetest
