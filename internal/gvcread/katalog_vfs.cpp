#include "internal/gvcread/katalog_vfs.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

namespace gvcread {

namespace {

constexpr std::string_view kPredpona = "gvc-katalog-";

// The images by the number in their names. SQLite hands the VFS only a name, so the
// name leads back to the image; a name that is not (or no longer) registered opens
// nothing.
struct Register {
  std::mutex mu;
  std::map<uint64_t, ObrazKatalogu*> obrazy;
  uint64_t dalsi = 1;
};

Register& reg() {
  static Register* r = new Register;  // never destroyed: connections may close late at exit
  return *r;
}

struct Subor {
  sqlite3_file zaklad;  // first, so that SQLite's sqlite3_file* is a Subor*
  ObrazKatalogu* obraz;
};

ObrazKatalogu& Obraz(sqlite3_file* f) { return *reinterpret_cast<Subor*>(f)->obraz; }

int Zavri(sqlite3_file*) { return SQLITE_OK; }
int Citaj(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return Obraz(f).Citaj(buf, n, off); }
int NieZapis(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int NieSkrat(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int Synchronizuj(sqlite3_file*, int) { return SQLITE_OK; }
int Velkost(sqlite3_file* f, sqlite3_int64* n) {
  *n = Obraz(f).Dlzka();
  return SQLITE_OK;
}
// Nobody writes the image, so there is nothing to lock against.
int Zamkni(sqlite3_file*, int) { return SQLITE_OK; }
int ZamokRezervovany(sqlite3_file*, int* vysledok) {
  *vysledok = 0;
  return SQLITE_OK;
}
int Ovladanie(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int Sektor(sqlite3_file*) { return 4096; }
int Vlastnosti(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// Version 1: no shared memory (no WAL) and no memory mapping.
const sqlite3_io_methods kMetody = {
    1,  // iVersion
    Zavri, Citaj, NieZapis, NieSkrat, Synchronizuj, Velkost, Zamkni, Zamkni, ZamokRezervovany, Ovladanie, Sektor,
    Vlastnosti,
};

sqlite3_vfs* g_predvoleny = nullptr;

int Otvor(sqlite3_vfs*, const char* meno, sqlite3_file* f, int flags, int* vystup) {
  f->pMethods = nullptr;
  // The database itself, read only; never a journal, a WAL or a temporary file.
  if (!meno || !(flags & SQLITE_OPEN_MAIN_DB) || (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))) {
    return SQLITE_CANTOPEN;
  }
  std::string_view m(meno);
  if (!m.starts_with(kPredpona)) return SQLITE_CANTOPEN;
  m.remove_prefix(kPredpona.size());
  uint64_t id = 0;
  auto [koniec, ec] = std::from_chars(m.data(), m.data() + m.size(), id);
  if (ec != std::errc() || koniec != m.data() + m.size()) return SQLITE_CANTOPEN;
  Register& r = reg();
  std::lock_guard lock(r.mu);
  auto it = r.obrazy.find(id);
  if (it == r.obrazy.end()) return SQLITE_CANTOPEN;
  reinterpret_cast<Subor*>(f)->obraz = it->second;
  f->pMethods = &kMetody;
  if (vystup) *vystup = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int NieZmaz(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// No file beside the image exists (no journal, no WAL).
int Pristup(sqlite3_vfs*, const char*, int, int* vysledok) {
  *vysledok = 0;
  return SQLITE_OK;
}

int PlneMeno(sqlite3_vfs*, const char* meno, int n, char* vystup) {
  const size_t dlzka = std::strlen(meno);
  if (dlzka + 1 > static_cast<size_t>(n)) return SQLITE_CANTOPEN;
  std::memcpy(vystup, meno, dlzka + 1);
  return SQLITE_OK;
}

// Extensions are never loaded from a catalogue.
void* NieKniznica(sqlite3_vfs*, const char*) { return nullptr; }
void ChybaKniznice(sqlite3_vfs*, int n, char* text) {
  if (n > 0) text[0] = '\0';
}
void (*NieSymbol(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void ZavriKniznicu(sqlite3_vfs*, void*) {}

// Randomness, sleep and time as the system's own VFS gives them.
int Nahoda(sqlite3_vfs*, int n, char* out) { return g_predvoleny->xRandomness(g_predvoleny, n, out); }
int Spi(sqlite3_vfs*, int us) { return g_predvoleny->xSleep(g_predvoleny, us); }
int Cas(sqlite3_vfs*, double* t) { return g_predvoleny->xCurrentTime(g_predvoleny, t); }
int PoslednaChyba(sqlite3_vfs*, int, char*) { return 0; }

sqlite3_vfs g_vfs = {
    1,                                // iVersion
    static_cast<int>(sizeof(Subor)),  // szOsFile
    512,                              // mxPathname
    nullptr,                          // pNext
    "gvc-katalog",                    // zName
    nullptr,                          // pAppData
    Otvor, NieZmaz, Pristup, PlneMeno, NieKniznica, ChybaKniznice, NieSymbol, ZavriKniznicu, Nahoda, Spi, Cas,
    PoslednaChyba,
};

}  // namespace

const char* ObrazKatalogu::Vfs() {
  static std::once_flag raz;
  std::call_once(raz, [] {
    g_predvoleny = sqlite3_vfs_find(nullptr);
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return g_vfs.zName;
}

ObrazKatalogu::ObrazKatalogu(const ReaderAt& r, int64_t ofset, int64_t dlzka) : r_(r), ofset_(ofset), dlzka_(dlzka) {
  Register& g = reg();
  std::lock_guard lock(g.mu);
  id_ = g.dalsi++;
  g.obrazy.emplace(id_, this);
  // Immutable: SQLite then takes no locks and looks for no journal or WAL beside it.
  uri_ = "file:" + std::string(kPredpona) + std::to_string(id_) + "?immutable=1";
}

ObrazKatalogu::~ObrazKatalogu() {
  Register& g = reg();
  std::lock_guard lock(g.mu);
  g.obrazy.erase(id_);
}

int ObrazKatalogu::Citaj(void* buf, int n, int64_t off) {
  if (n < 0 || off < 0) return SQLITE_IOERR_READ;
  const int64_t mam = off >= dlzka_ ? 0 : std::min<int64_t>(n, dlzka_ - off);
  if (mam > 0) {
    zaklad::Error e = r_.ReadAt(std::span<char>(static_cast<char*>(buf), static_cast<size_t>(mam)), ofset_ + off);
    if (e) {
      if (!chyba_) chyba_ = e;
      return SQLITE_IOERR_READ;
    }
  }
  if (mam < n) {
    std::memset(static_cast<char*>(buf) + mam, 0, static_cast<size_t>(n - mam));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

}  // namespace gvcread
