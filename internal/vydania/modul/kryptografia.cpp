// Ed25519 and SHA-256 through OpenSSL 3.
#include <openssl/evp.h>

#include <memory>
#include <new>

#include "internal/vydania/modul/modul.hpp"

// Verifies Ed25519 signatures in one call and computes SHA-256 digests in steps, both through
// OpenSSL's EVP interface. A digest goes through create, updates, finish and delete on one
// gv_sha256, whose ok flag carries a failure forward so that later steps return 0. Callers get
// these functions as pointers in the gv_vydania table.
struct gv_sha256 {
  EVP_MD_CTX* c = nullptr;
  bool ok = false;
  ~gv_sha256() { EVP_MD_CTX_free(c); }
};

namespace {

struct ZmazKluc {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ZmazMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Pure Ed25519 (no pre-hash, no context): the digest-verify interface with no digest.
int overEd25519(const unsigned char* kluc, size_t dlzkaKluca, const unsigned char* sprava, size_t dlzkaSpravy,
                const unsigned char* podpis, size_t dlzkaPodpisu) {
  std::unique_ptr<EVP_PKEY, ZmazKluc> k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, kluc, dlzkaKluca));
  std::unique_ptr<EVP_MD_CTX, ZmazMd> c(EVP_MD_CTX_new());
  if (!k || !c) return 0;
  if (EVP_DigestVerifyInit(c.get(), nullptr, nullptr, nullptr, k.get()) != 1) return 0;
  // A mismatch gives 0 and other errors may give a negative value; both become 0 here.
  return EVP_DigestVerify(c.get(), podpis, dlzkaPodpisu, sprava, dlzkaSpravy) == 1 ? 1 : 0;
}

gv_sha256* sha256Novy() {
  auto* s = new (std::nothrow) gv_sha256;
  if (!s) return nullptr;
  s->c = EVP_MD_CTX_new();
  // A failed init still returns an object, which the caller must delete; the next call reports the
  // failure.
  s->ok = s->c && EVP_DigestInit_ex(s->c, EVP_sha256(), nullptr) == 1;
  return s;
}

int sha256Pridaj(gv_sha256* s, const void* data, size_t n) {
  if (s->ok) s->ok = EVP_DigestUpdate(s->c, data, n) == 1;
  return s->ok ? 1 : 0;
}

int sha256Koniec(gv_sha256* s, unsigned char* out) {
  // The digest lands here first, so out, which needs 32 bytes, stays untouched on failure.
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  bool ok = s->ok && EVP_DigestFinal_ex(s->c, d, &n) == 1 && n == 32;
  // A finished context is spent: further updates or a second finish return 0.
  s->ok = false;
  if (!ok) return 0;
  for (unsigned int i = 0; i < n; ++i) out[i] = d[i];
  return 1;
}

void sha256Zmaz(gv_sha256* s) { delete s; }

}  // namespace

namespace vydania::modul {

void VyplnKryptografiu(gv_vydania& r) {
  r.over_ed25519 = overEd25519;
  r.sha256_novy = sha256Novy;
  r.sha256_pridaj = sha256Pridaj;
  r.sha256_koniec = sha256Koniec;
  r.sha256_zmaz = sha256Zmaz;
}

}  // namespace vydania::modul
