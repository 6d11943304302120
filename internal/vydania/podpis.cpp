// Ed25519 and SHA-256 through OpenSSL 3.
#include <openssl/evp.h>

#include <memory>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/text.hpp"

namespace vydania {
namespace {

constexpr size_t kDlzkaKluca = 32;
constexpr size_t kDlzkaPodpisu = 64;

struct ZmazKluc {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ZmazMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

const unsigned char* bajty(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Pure Ed25519 (no pre-hash, no context): the digest-verify interface with no digest.
bool overEd25519(std::string_view kluc, std::string_view sprava, std::string_view podpis) {
  std::unique_ptr<EVP_PKEY, ZmazKluc> k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bajty(kluc), kluc.size()));
  std::unique_ptr<EVP_MD_CTX, ZmazMd> c(EVP_MD_CTX_new());
  if (!k || !c) return false;
  if (EVP_DigestVerifyInit(c.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(c.get(), bajty(podpis), podpis.size(), bajty(sprava), sprava.size()) == 1;
}

}  // namespace

zaklad::Error overPodpis(std::string_view zoznam, std::string_view podpis, std::string_view kluc) {
  auto k = zaklad::DekodujBase64(zaklad::OrezMedzery(kluc));
  if (!k || k->size() != kDlzkaKluca) return zaklad::Error::New("exe nemá platný verejný kľúč zoznamu vydaní");
  auto p = zaklad::DekodujBase64(zaklad::OrezMedzery(podpis));
  if (!p || p->size() != kDlzkaPodpisu || !overEd25519(*k, zoznam, *p)) {
    return zaklad::Error::New("zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)");
  }
  return {};
}

struct Sha256::Stav {
  std::unique_ptr<EVP_MD_CTX, ZmazMd> c{EVP_MD_CTX_new()};
  bool ok = false;
};

Sha256::Sha256() : s_(std::make_unique<Stav>()) {
  s_->ok = s_->c && EVP_DigestInit_ex(s_->c.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Pridaj(std::string_view data) {
  if (s_->ok) s_->ok = EVP_DigestUpdate(s_->c.get(), data.data(), data.size()) == 1;
}

std::string Sha256::Hex() {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A digest OpenSSL failed to compute is left empty: it then matches no listed value.
  if (!s_->ok || EVP_DigestFinal_ex(s_->c.get(), d, &n) != 1) return {};
  s_->ok = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  return out;
}

}  // namespace vydania
