/*
 * Gives the tests real surroundings instead of mocks: folders on disk, lists signed with OpenSSL,
 * and a server on real sockets. Digests, base64 and signatures are made with OpenSSL directly, so
 * the tests compare the release module with a second path. The server runs one thread that accepts
 * clients and hands each connection to a thread of its own; the list of open connections is shared
 * under mu_, and the destructor relies on it to wake and join them all. Setup steps that fail
 * throw through over, which ends the test at that point.
 */
#include "internal/vydania/pomocky_test.hpp"

#include "internal/http/server.hpp"
#include "internal/http/soket.hpp"
#include "internal/zaklad/platforma.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace vydania::test {
namespace {

namespace soket = http::detail::soket;

// A client that goes away must not end the test program.
const bool kBezSigpipe = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

void over(bool ok, const char* co) {
  if (!ok) throw std::runtime_error(co);
}

}  // namespace

DocasnyAdresar::DocasnyAdresar() {
  (void)kBezSigpipe;
  auto vzor = zaklad::VytvorDocasnyAdresar("gvvydania");
  over(vzor.has_value(), "mkdtemp");
  cesta = *vzor;
}

DocasnyAdresar::~DocasnyAdresar() {
  std::error_code ec;
  // The overload with an error code is used because a destructor must not throw; a folder that
  // cannot be removed is left behind.
  fs::remove_all(cesta, ec);
}

void Zapis(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  over(static_cast<bool>(out), "zápis súboru");
}

// A file that cannot be opened reads as an empty text, not as an error.
std::string Obsah(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Base64(std::string_view data) {
  // Four characters for every three bytes begun, and one more for the zero byte that
  // EVP_EncodeBlock writes at the end. For 32 bytes that is 4 * 11 + 1 = 45; the call returns 44
  // and the resize drops the zero byte.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string ZHex(std::string_view hex) {
  std::string out;
  // Two digits make one byte, so "0aff" gives two bytes. A single digit left at the end is
  // ignored, and std::stoi throws when a pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char d[32];
  unsigned int n = 0;
  over(EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr) == 1, "sha256");
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

std::vector<std::string> Subory(const fs::path& adresar) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(adresar)) out.push_back(e.path().filename().string());
  // The order of a directory iterator is unspecified; sorting lets the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

size_t PocetVlakien() {
  (void)zaklad::Kontext().SDeadlinom(std::chrono::hours(1));
  size_t n = 0;
  // Linux keeps one entry here for each thread of the process.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

size_t PockajNaVlakna(size_t najviac) {
  size_t n = PocetVlakien();
  // At most 300 waits of 10 ms, about three seconds. The last count is returned even when it is
  // still too high, so the caller has to compare it.
  for (int i = 0; i < 300 && n > najviac; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = PocetVlakien();
  }
  return n;
}

KlucovyPar::KlucovyPar() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  over(k != nullptr, "ed25519 keygen");
  kluc_ = k;
  unsigned char pub[32];
  // The length goes in as the room available and comes back as the bytes written.
  size_t n = sizeof pub;
  over(EVP_PKEY_get_raw_public_key(k, pub, &n) == 1 && n == 32, "ed25519 public key");
  verejny_ = Base64(std::string_view(reinterpret_cast<char*>(pub), n));
}

KlucovyPar::~KlucovyPar() { EVP_PKEY_free(static_cast<EVP_PKEY*>(kluc_)); }

std::string KlucovyPar::Podpis(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char sig[64];
  size_t n = sizeof sig;
  // Ed25519 hashes internally, so no digest is named and the whole message is signed in a single
  // call.
  over(EVP_DigestSignInit(c.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(kluc_)) == 1 &&
           EVP_DigestSign(c.get(), sig, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1,
       "ed25519 sign");
  return Base64(std::string_view(reinterpret_cast<char*>(sig), n));
}

void ZverejniZoznam(const fs::path& adresar, const KlucovyPar& k, std::string_view zoznam) {
  fs::create_directories(adresar);
  Zapis(adresar / "vydania.json", zoznam);
  // The line feed is not part of the base64 text; overPodpis trims it before decoding.
  Zapis(adresar / "vydania.json.sig", k.Podpis(zoznam) + "\n");
}

Certifikat VytvorCertifikat(const fs::path& adresar) {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* x = X509_new();
  over(k && x, "certificate key");
  // Versions count from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from an hour ago until a day from now, so a small clock difference does not matter.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, k);
  X509_NAME* meno = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(meno, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  // Issuer and subject are the same name, and the key signs its own certificate.
  X509_set_issuer_name(x, meno);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The certificate is both issuer and subject of the extensions. The "hash" identifier is
  // computed from its public key, so the key has to be set before this.
  X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
  for (auto [nid, hodnota] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, hodnota);
    over(e != nullptr, "certificate extension");
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  }
  // Signed last, because the signature covers every field and extension set above. The call
  // returns the length of the signature, hence the test for more than zero.
  over(X509_sign(x, k, EVP_sha256()) > 0, "certificate sign");

  Certifikat c{(adresar / "cert.pem").string(), (adresar / "kluc.pem").string()};
  FILE* f = std::fopen(c.cert.c_str(), "w");
  over(f && PEM_write_X509(f, x) == 1, "cert.pem");
  std::fclose(f);
  f = std::fopen(c.kluc.c_str(), "w");
  over(f && PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "kluc.pem");
  std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(k);
  return c;
}

// Each extra header must bring its own "\r\n", as in "Location: /app.gvc\r\n"; the empty line that
// ends the head is added after them.
std::string Odpoved(int status, std::string_view telo, std::string_view hlavicky) {
  std::string s = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
  s += "Content-Length: " + std::to_string(telo.size()) + "\r\n";
  s += hlavicky;
  s += "\r\n";
  s += telo;
  return s;
}

TestServer::TestServer(Obsluha obsluha, const Certifikat* tls, const char* adresa)
    : obsluha_(std::move(obsluha)), adresa_(adresa) {
  (void)kBezSigpipe;
  if (tls) {
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    over(c && SSL_CTX_use_certificate_file(c, tls->cert.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_use_PrivateKey_file(c, tls->kluc.c_str(), SSL_FILETYPE_PEM) == 1,
         "SSL_CTX");
    tls_ = c;
  }
  // Port 0 lets the system choose a free port, so servers of several tests do not collide; Port
  // then tells which one it was.
  auto l = http::Listener::Listen(adresa, 0);
  over(l.has_value(), "listen");
  port_ = l->Port();
  // From here on this object owns the listening socket and closes it in the destructor.
  soket_ = l->Uvolni();
  // Started last: the thread reads soket_ and tls_, which must be set by then.
  prijimac_ = std::thread([this] { prijimaj(); });
}

TestServer::~TestServer() {
  // The order matters. Cancelling first ends the accept loop and frees handlers that wait on
  // Koniec. Once the accepting thread is joined, no connection or thread is added any more. The
  // open connections are then shut down to wake blocked reads, and the lock is released before the
  // joins because obsluz takes it to leave the list. The socket and the TLS context go last, when
  // no thread uses them.
  koniec_.Zrus();
  soket::Vypni(soket_);
  prijimac_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : spojenia_) soket::Vypni(fd);
  }
  for (auto& t : vlakna_) t.join();
  soket::Zavri(soket_);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string TestServer::URL() const {
  return std::string(tls_ ? "https://" : "http://") + adresa_ + ":" + std::to_string(port_);
}

void TestServer::prijimaj() {
  for (;;) {
    soket::Prijate p;
    if (soket::Prijmi(soket_, p, nullptr) != soket::Prijatie::Ok) {
      if (koniec_.Zruseny()) return;
      // The listening socket does not block: wait for the next client (or the end).
      soket::CakajNaCitanie(soket_, std::chrono::milliseconds(100));
      continue;
    }
    const int fd = p.fd;
    soket::Blokuj(fd);
    // Held while the connection is recorded, since threads that are finishing erase from the same
    // list.
    std::lock_guard lock(mu_);
    spojenia_.push_back(fd);
    vlakna_.emplace_back([this, fd] { obsluz(fd); });
  }
}

void TestServer::obsluz(int fd) {
  SSL* ssl = nullptr;
  bool spojeny = true;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    SSL_set_fd(ssl, fd);
    spojeny = SSL_accept(ssl) == 1;
  }
  auto citaj = [&](char* b, size_t n) -> long {
    if (ssl) return SSL_read(ssl, b, static_cast<int>(n));
    auto r = soket::Citaj(fd, b, n, std::chrono::hours(1));
    return r ? static_cast<long>(*r) : -1;
  };
  Posli posli = [&](std::string_view d) {
    while (!d.empty()) {
      // Without TLS one call takes the whole text and its error decides the result; SSL_write may
      // be repeated until nothing is left.
      if (!ssl) {
        const std::string_view kusy[] = {d};
        return !soket::Pis(fd, kusy);
      }
      long n = SSL_write(ssl, d.data(), static_cast<int>(d.size()));
      if (n <= 0) return false;
      d.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  if (spojeny) {
    std::string hlava;
    char b[4096];
    // Reads until the empty line that ends the request head. A client that leaves earlier breaks
    // the loop, and the handler still runs if a first space has arrived.
    while (hlava.find("\r\n\r\n") == std::string::npos) {
      long n = citaj(b, sizeof b);
      if (n <= 0) break;
      hlava.append(b, static_cast<size_t>(n));
    }
    size_t medzera = hlava.find(' ');
    if (medzera != std::string::npos) {
      ++poziadavky_;
      // The text between the first two spaces: in "GET /app.gvc HTTP/1.1" they are at 3 and 12, so
      // 8 characters from position 4 give "/app.gvc".
      std::string cesta = hlava.substr(medzera + 1, hlava.find(' ', medzera + 1) - medzera - 1);
      obsluha_(cesta, posli);
    }
    if (ssl) SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  soket::VypniZapis(fd);
  std::lock_guard lock(mu_);
  // Taken off the list and closed under one lock. Otherwise the destructor could shut down a
  // descriptor number that the system had already given to something else.
  spojenia_.erase(std::remove(spojenia_.begin(), spojenia_.end(), fd), spojenia_.end());
  soket::Zavri(fd);
}

}  // namespace vydania::test
