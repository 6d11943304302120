// The demo build's release-list key pair and signatures, made with OpenSSL:
//
//   gv_demo_kluc par DIR               DIR/sukromny.pem (kept when it exists) and
//                                      DIR/verejny.txt, the base64 of the raw public key
//   gv_demo_kluc podpis KEY IN OUT     OUT = base64 of the Ed25519 signature of IN's bytes
//
// The private key never leaves the build folder it was made in.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "internal/zaklad/platforma.hpp"

namespace {

using Kluc = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string Base64(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(m));
  return out;
}

bool Zapis(const std::string& cesta, const std::string& obsah) {
  std::ofstream f(cesta, std::ios::binary | std::ios::trunc);
  f << obsah;
  return static_cast<bool>(f.flush());
}

Kluc Nacitaj(const std::string& cesta) {
  FILE* f = std::fopen(cesta.c_str(), "rb");
  if (!f) return Kluc(nullptr, EVP_PKEY_free);
  Kluc k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(f);
  return k;
}

int Par(const std::string& dir) {
  (void)zaklad::VytvorAdresare(dir, 0700);  // a failure shows when the key is written
  const std::string sukromny = dir + "/sukromny.pem";
  Kluc k = Nacitaj(sukromny);
  if (!k) {
    EVP_PKEY* novy = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!novy) {
      std::cerr << "gv_demo_kluc: kľúč sa nedá vytvoriť\n";
      return 1;
    }
    k.reset(novy);
    // The private key never exists with wider permissions than rw-------.
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    char* data = nullptr;
    long dlzka = 0;
    if (!pem || !PEM_write_bio_PrivateKey(pem.get(), k.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        (dlzka = BIO_get_mem_data(pem.get(), &data)) <= 0 ||
        zaklad::ZapisSubor(sukromny, std::string_view(data, static_cast<size_t>(dlzka)), 0600)) {
      std::cerr << "gv_demo_kluc: " << sukromny << " sa nedá zapísať\n";
      return 1;
    }
  }
  unsigned char pub[32];
  size_t n = sizeof pub;
  if (!EVP_PKEY_get_raw_public_key(k.get(), pub, &n) || n != sizeof pub) {
    std::cerr << "gv_demo_kluc: " << sukromny << " nie je kľúč Ed25519\n";
    return 1;
  }
  if (!Zapis(dir + "/verejny.txt", Base64(pub, n))) {
    std::cerr << "gv_demo_kluc: " << dir << "/verejny.txt sa nedá zapísať\n";
    return 1;
  }
  return 0;
}

int Podpis(const std::string& kluc, const std::string& vstup, const std::string& vystup) {
  Kluc k = Nacitaj(kluc);
  if (!k) {
    std::cerr << "gv_demo_kluc: " << kluc << " sa nedá prečítať\n";
    return 1;
  }
  std::ifstream f(vstup, std::ios::binary);
  if (!f) {
    std::cerr << "gv_demo_kluc: " << vstup << " sa nedá prečítať\n";
    return 1;
  }
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char podpis[64];
  size_t n = sizeof podpis;
  // Pure Ed25519: no digest of its own, the whole message in one call.
  if (!md || !EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, k.get()) ||
      !EVP_DigestSign(md.get(), podpis, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
    std::cerr << "gv_demo_kluc: podpis zlyhal\n";
    return 1;
  }
  if (!Zapis(vystup, Base64(podpis, n) + "\n")) {
    std::cerr << "gv_demo_kluc: " << vystup << " sa nedá zapísať\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "par") return Par(a[1]);
  if (a.size() == 4 && a[0] == "podpis") return Podpis(a[1], a[2], a[3]);
  std::cerr << "použitie: gv_demo_kluc par DIR | podpis KLUC.pem VSTUP VYSTUP\n";
  return 2;
}
