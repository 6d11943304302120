// What the package's tests share: temporary folders, an Ed25519 key pair that signs lists,
// a self-signed TLS certificate and a small HTTP/HTTPS server on a loopback address.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/zaklad/kontext.hpp"
#include "internal/zaklad/platforma.hpp"

namespace vydania::test {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with its contents at the end.
struct DocasnyAdresar {
  DocasnyAdresar();
  ~DocasnyAdresar();
  DocasnyAdresar(const DocasnyAdresar&) = delete;
  DocasnyAdresar& operator=(const DocasnyAdresar&) = delete;
  std::string operator/(std::string_view meno) const { return zaklad::TextCesty(cesta / zaklad::CestaZTextu(meno)); }
  fs::path cesta;
};

void Zapis(const fs::path& p, std::string_view data);
std::string Obsah(const fs::path& p);
std::string Base64(std::string_view data);
std::string ZHex(std::string_view hex);
std::string Sha256Hex(std::string_view data);
// The names in a folder, sorted.
std::vector<std::string> Subory(const fs::path& adresar);

// The threads of this process, counting the one that serves every context's deadline
// (started here when no deadline has started it yet, so that it is no leftover later).
size_t PocetVlakien();
// Waits a few seconds at most for the threads to be no more than najviac (a background
// thread that has delivered its result leaves a moment later); the last count.
size_t PockajNaVlakna(size_t najviac);

// A key pair made for one test; signs like the publisher of the lists.
class KlucovyPar {
 public:
  KlucovyPar();
  ~KlucovyPar();
  KlucovyPar(const KlucovyPar&) = delete;
  KlucovyPar& operator=(const KlucovyPar&) = delete;
  // The base64 text of the 32-byte public key, as the program embeds it.
  const std::string& Verejny() const { return verejny_; }
  // The base64 text of the signature of data, as in vydania.json.sig.
  std::string Podpis(std::string_view data) const;

 private:
  void* kluc_;  // EVP_PKEY
  std::string verejny_;
};

// A folder source: writes vydania.json and its signature.
void ZverejniZoznam(const fs::path& adresar, const KlucovyPar& k, std::string_view zoznam);

// A self-signed certificate for 127.0.0.1 and localhost, as PEM files.
struct Certifikat {
  std::string cert;
  std::string kluc;
};
Certifikat VytvorCertifikat(const fs::path& adresar);

// A complete HTTP/1.1 response that closes the connection.
std::string Odpoved(int status, std::string_view telo, std::string_view hlavicky = {});

// A server that answers every request with what its handler sends, one thread per
// connection, one request per connection.
class TestServer {
 public:
  // posli writes bytes to the client and returns false once it is gone.
  using Posli = std::function<bool(std::string_view)>;
  using Obsluha = std::function<void(const std::string& cesta, const Posli& posli)>;

  explicit TestServer(Obsluha obsluha, const Certifikat* tls = nullptr, const char* adresa = "127.0.0.1");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // http://127.0.0.1:<port> (https:// with a certificate).
  std::string URL() const;
  int Poziadavky() const { return poziadavky_.load(); }
  // Cancelled when the server stops: handlers that hang wait on it.
  const zaklad::Kontext& Koniec() const { return koniec_; }

 private:
  void prijimaj();
  void obsluz(int fd);

  Obsluha obsluha_;
  void* tls_ = nullptr;  // SSL_CTX
  std::string adresa_;
  int port_ = 0;
  int soket_ = -1;
  zaklad::Kontext koniec_;
  std::atomic<int> poziadavky_{0};
  std::mutex mu_;
  std::vector<int> spojenia_;
  std::list<std::thread> vlakna_;
  std::thread prijimac_;
};

}  // namespace vydania::test
