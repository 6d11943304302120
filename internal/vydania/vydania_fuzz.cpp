// libFuzzer target: arbitrary bytes as a release list, its signature and its parts.
//
// The input is signed with a fixed key so that the steps after the signature are reached:
// Over must then agree with the parse alone; the same bytes with any other signature, or
// one byte more, must be refused at the signature. An accepted list must satisfy every
// rule it was checked against, and its time must read back from its remembered text.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/text.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/json.hpp"

namespace {

using namespace vydania;

void over(bool podmienka, const char* co) {
  if (!podmienka) {
    std::fprintf(stderr, "vydania fuzz: %s\n", co);
    std::abort();
  }
}

std::string base64(std::string_view d) {
  std::string out(4 * ((d.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(d.data()),
                          static_cast<int>(d.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Kluc {
  EVP_PKEY* k = nullptr;
  std::string verejny;
  Kluc() {
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    unsigned char pub[32];
    size_t n = sizeof pub;
    over(k && EVP_PKEY_get_raw_public_key(k, pub, &n) == 1, "key");
    verejny = base64(std::string_view(reinterpret_cast<char*>(pub), n));
  }
  std::string podpis(std::string_view d) const {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t n = sizeof sig;
    over(c && EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k) == 1 &&
             EVP_DigestSign(c, sig, &n, reinterpret_cast<const unsigned char*>(d.data()), d.size()) == 1,
         "sign");
    EVP_MD_CTX_free(c);
    return base64(std::string_view(reinterpret_cast<char*>(sig), n));
  }
};

const std::string kNepodpisany = "zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)";

void skontrolujPrijaty(const Zoznam& z) {
  over(z.Format == 1, "accepted format");
  auto c = CasZoznamu(z.Cas);
  over(c.has_value(), "accepted time");
  auto spat = CasZoznamu(c->RFC3339());
  over(c->Nulovy() || (spat && *spat == *c), "time does not read back");
  for (const Vydanie& v : z.Vydania) {
    over(jePlatneMeno(v.Meno) && v.SHA256.size() == 64 && v.Velkost > 0, "accepted entry");
    std::string out;
    zaklad::json::Writer w(out);
    Zapis(w, v);
    over(!w.Finish() && zaklad::json::Parse(out).has_value(), "entry encoding");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Kluc kluc;
  const std::string_view vstup(reinterpret_cast<const char*>(data), size);

  auto sam = citajZoznam(vstup);
  if (sam) skontrolujPrijaty(*sam);

  auto podpisany = Over(vstup, kluc.podpis(vstup), kluc.verejny);
  over(podpisany.has_value() == sam.has_value(), "Over and the parse disagree");
  over(podpisany || podpisany.error().Text() == sam.error().Text(), "Over and the parse give different errors");

  auto iny = Over(vstup, base64(vstup.substr(0, 64)), kluc.verejny);
  over(!iny && iny.error().Text() == kNepodpisany, "a foreign signature passed");
  std::string dlhsi(vstup);
  dlhsi += ' ';
  auto predlzeny = Over(dlhsi, kluc.podpis(vstup), kluc.verejny);
  over(!predlzeny && predlzeny.error().Text() == kNepodpisany, "a longer list passed");

  // The texts around the list: the time, base64, sources and file addresses.
  if (auto c = CasZoznamu(vstup); c && !c->Nulovy()) {
    auto spat = CasZoznamu(c->RFC3339());
    over(spat && *spat == *c, "time text does not read back");
  }
  if (auto b = zaklad::DekodujBase64(vstup)) {
    auto znova = zaklad::DekodujBase64(base64(*b));
    over(znova && *znova == *b, "base64 round trip");
  }
  for (const std::string& z : Zdroje(vstup)) over(!z.empty() && zaklad::OrezMedzery(z) == z, "source not trimmed");
  size_t polovica = size / 2;
  std::string adresa = ciel("https://vydania.example/gv", vstup.substr(0, polovica));
  over(!adresa.empty(), "empty address");
  (void)ciel(vstup.substr(polovica), "vydania.json");
  (void)overAdresu(vstup);
  return 0;
}
