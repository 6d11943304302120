// Ed25519 and SHA-256 through the release module.
#include <memory>

#include "internal/vydania/modul.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/text.hpp"

namespace vydania {
namespace {

constexpr size_t kDlzkaKluca = 32;
constexpr size_t kDlzkaPodpisu = 64;

const unsigned char* bajty(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// The key is checked first, so a program without a usable key reports that and does not blame the
// list. A signature that does not decode, has the wrong length or does not verify gives one and
// the same error; a module that cannot be had gives its own. An empty error means the signature
// holds for exactly these bytes of zoznam.
zaklad::Error overPodpis(std::string_view zoznam, std::string_view podpis, std::string_view kluc) {
  auto k = zaklad::DekodujBase64(zaklad::OrezMedzery(kluc));
  if (!k || k->size() != kDlzkaKluca) return zaklad::Error::New("exe nemá platný verejný kľúč zoznamu vydaní");
  const zaklad::Error cudzi =
      zaklad::Error::New("zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)");
  auto p = zaklad::DekodujBase64(zaklad::OrezMedzery(podpis));
  if (!p || p->size() != kDlzkaPodpisu) return cudzi;
  auto m = modulVydani();
  if (!m) return m.error();
  if ((*m)->over_ed25519(bajty(*k), k->size(), bajty(zoznam), zoznam.size(), bajty(*p), p->size()) != 1) return cudzi;
  return {};
}

struct Sha256::Stav {
  const gv_vydania* m = nullptr;
  gv_sha256* s = nullptr;
  bool ok = false;
};

Sha256::Sha256() : s_(std::make_unique<Stav>()) {
  if (auto m = modulVydani()) {
    s_->m = *m;
    s_->s = s_->m->sha256_novy();
    s_->ok = s_->s != nullptr;
  }
}

Sha256::~Sha256() {
  if (s_->s) s_->m->sha256_zmaz(s_->s);
}

// One failed step clears ok for good: later data is skipped and Hex returns an empty text.
void Sha256::Pridaj(std::string_view data) {
  if (s_->ok) s_->ok = s_->m->sha256_pridaj(s_->s, data.data(), data.size()) == 1;
}

std::string Sha256::Hex() {
  unsigned char d[32];
  // A digest that could not be computed is left empty: it then matches no listed value.
  if (!s_->ok || s_->m->sha256_koniec(s_->s, d) != 1) return {};
  // The state is finished here, so a second Hex returns an empty text and further data is ignored.
  s_->ok = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    // High half first: the byte 0xA7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vydania
