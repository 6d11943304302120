// What the program and its release module agree on: the module's file name and its one C
// entry, a table of plain C functions. The module holds everything that needs libcurl or
// OpenSSL (the HTTPS transfer, Ed25519, SHA-256), so that only a start that fetches or
// checks a release list maps those libraries; the program links neither.
//
// The table is C so that nothing of the C++ runtime crosses the boundary: no exception,
// no std:: type, no allocation freed on the other side. Texts are UTF-8 and NUL-ended.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define GV_VYDANIA_EXPORT __declspec(dllexport)
#else
#define GV_VYDANIA_EXPORT __attribute__((visibility("default")))
#endif

namespace vydania::modul {

// The module's file name beside the executable (from the build: lib...so, ....dll).
inline constexpr const char* kSubor = GREVANOR3D_VYDANIA_MODUL;
// const gv_vydania* gv_vydania_rozhranie(int verzia): the table of that version, or null
// when the module has another one.
inline constexpr const char* kRozhranie = "gv_vydania_rozhranie";
inline constexpr int kVerzia = 1;

}  // namespace vydania::modul

extern "C" {

// One GET over http or https. Owned by one thread at a time; only gv_vydania.prenos_zobud
// may be called from another thread while it is in use.
struct gv_prenos;
// A SHA-256 being fed in pieces.
struct gv_sha256;

// What prenos_zacni and prenos_citaj end with.
enum gv_vysledok_prenosu {
  GV_PRENOS_OK = 0,
  GV_PRENOS_ZRUSENY = 1,  // the zruseny callback said so: the caller reports its own reason
  GV_PRENOS_CHYBA = 2,    // failed; prenos_chyba has the text
};

// Asked between the steps of a transfer; non-zero stops it. Called on the transfer's thread.
typedef int (*gv_zruseny)(void* kto);

struct gv_vydania {
  int verzia;

  // A transfer that checks https servers against the PEM file ca_subor (null or empty: the
  // system's certificates) and asks zruseny(kto) whether to go on. Null when libcurl
  // cannot start; then up to n bytes of the reason are in chyba.
  gv_prenos* (*prenos_novy)(const char* ca_subor, gv_zruseny zruseny, void* kto, char* chyba, size_t n);
  // GET of url (a redirect is not followed: see prenos_presmerovanie) up to the first body
  // bytes or the end of the response. Starts over when called again on the same transfer.
  int (*prenos_zacni)(gv_prenos* p, const char* url);
  // After prenos_zacni: the status code, the announced length (-1 when unknown) and the
  // address a 3xx response with a Location leads to, resolved against url (null otherwise;
  // valid until the next call on p).
  long (*prenos_status)(gv_prenos* p);
  long long (*prenos_dlzka)(gv_prenos* p);
  const char* (*prenos_presmerovanie)(gv_prenos* p);
  // Up to n body bytes into buf; *precitane 0 at the end of the body.
  int (*prenos_citaj)(gv_prenos* p, char* buf, size_t n, size_t* precitane);
  // The text of the last GV_PRENOS_CHYBA; valid until the next call on p.
  const char* (*prenos_chyba)(gv_prenos* p);
  // Ends a wait of the transfer's thread at once, so that it asks zruseny again. Any thread.
  void (*prenos_zobud)(gv_prenos* p);
  void (*prenos_zmaz)(gv_prenos* p);

  // 1 when podpis (64 bytes) is a valid pure Ed25519 signature of sprava under the 32-byte
  // public key kluc, else 0.
  int (*over_ed25519)(const unsigned char* kluc, size_t dlzka_kluca, const unsigned char* sprava,
                      size_t dlzka_spravy, const unsigned char* podpis, size_t dlzka_podpisu);
  // Null when out of memory.
  gv_sha256* (*sha256_novy)(void);
  // 1 when taken in, 0 when the digest failed (it then stays failed).
  int (*sha256_pridaj)(gv_sha256* s, const void* data, size_t n);
  // The 32 bytes of the digest into out; 1 when computed, 0 when not.
  int (*sha256_koniec)(gv_sha256* s, unsigned char* out);
  void (*sha256_zmaz)(gv_sha256* s);
};

typedef const gv_vydania* gv_vydania_rozhranie_t(int verzia);

}  // extern "C"
