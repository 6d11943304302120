// GET through libcurl's multi interface, so that the body can be pulled chunk by chunk
// on the caller's thread while the context can interrupt any wait.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

// Above this many unread bytes the transfer is paused until the reader catches up.
constexpr size_t kNajviacVZasobe = size_t{1} << 18;
constexpr long kNajviacPresmerovani = 10;
constexpr int kCakanieMs = 1000;

std::mutex& caMu() {
  static std::mutex mu;
  return mu;
}
std::string& caSubor() {
  static std::string s;
  return s;
}

zaklad::Error inicializuj() {
  static CURLcode kod = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (kod != CURLE_OK) return zaklad::Errorf("libcurl: %s", curl_easy_strerror(kod));
  return {};
}

class HttpPrud final : public Prud {
 public:
  HttpPrud(zaklad::Kontext ctx, std::string adresa) : ctx_(std::move(ctx)), adresa_(std::move(adresa)) {}
  HttpPrud(const HttpPrud&) = delete;
  HttpPrud& operator=(const HttpPrud&) = delete;

  ~HttpPrud() override {
    // First, so that a cancellation no longer reaches the handles being freed.
    budik_ = {};
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }

  // Starts the request and waits for the response's status; the announced length, or -1.
  zaklad::Vysledok<int64_t> Zacni() {
    if (Error e = inicializuj()) return zaklad::Zle(std::move(e));
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) return zaklad::Zle(zaklad::Errorf("Get %q: libcurl sa nedá spustiť", adresa_));
    std::string ca;
    {
      std::lock_guard lock(caMu());
      ca = caSubor();
    }
    // Redirects are followed here, not by libcurl: every hop must pass overAdresu before
    // it is connected to, and libcurl's own protocol filter would let plain http to any host through.
    bool ok = curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              // Pausing a stream is simplest on HTTP/1.1; the files are plain downloads.
              curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Grevanor3D") == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, chyba_) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpPrud::prijmi) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpPrud::priebeh) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              (ca.empty() || curl_easy_setopt(easy_, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK);
    if (!ok) return zaklad::Zle(zaklad::Errorf("Get %q: libcurl sa nedá nastaviť", adresa_));
    CURLM* multi = multi_;
    budik_ = ctx_.PriZruseni([multi] { curl_multi_wakeup(multi); });

    std::string url = adresa_;
    for (long presmerovania = 0;; ++presmerovania) {
      if (curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) != CURLE_OK ||
          curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        return zaklad::Zle(zaklad::Errorf("Get %q: libcurl sa nedá nastaviť", adresa_));
      }
      // The first body bytes (or the end) come after the status line and the headers.
      while (!data_ && !hotovo_ && !ctx_.Zruseny()) krok();
      if (ctx_.Zruseny() && (!hotovo_ || vysledok_ == CURLE_ABORTED_BY_CALLBACK)) {
        return zaklad::Zle(zaklad::Errorf("Get %q: %w", adresa_, ctx_.Dovod()));
      }
      if (hotovo_ && vysledok_ != CURLE_OK) return zaklad::Zle(zaklad::Errorf("Get %q: %s", adresa_, textChyby()));
      // Set for a 3xx with a Location, already resolved against the current address.
      char* dalsia = nullptr;
      if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &dalsia) != CURLE_OK || dalsia == nullptr) break;
      if (presmerovania == kNajviacPresmerovani) {
        return zaklad::Zle(zaklad::Errorf("Get %q: Maximum (%d) redirects followed", adresa_, kNajviacPresmerovani));
      }
      url = dalsia;
      if (!jeAdresa(url)) {
        return zaklad::Zle(zaklad::Errorf("Get %q: presmerovanie na %q nie je http:// ani https://", adresa_, url));
      }
      if (Error e = overAdresu(url)) return zaklad::Zle(zaklad::Errorf("Get %q: %w", adresa_, e));
      // The redirect's body is of no use; its connection goes with it unless fully read.
      curl_multi_remove_handle(multi_, easy_);
      zasoba_.clear();
      od_ = 0;
      pozastaveny_ = false;
      data_ = false;
      hotovo_ = false;
      vysledok_ = CURLE_OK;
      chyba_[0] = '\0';
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return zaklad::Zle(zaklad::Errorf("%s: HTTP %d", adresa_, status));
    curl_off_t dlzka = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &dlzka) != CURLE_OK || dlzka < 0) dlzka = -1;
    return static_cast<int64_t>(dlzka);
  }

  zaklad::Vysledok<size_t> Citaj(std::span<char> buf) override {
    if (buf.empty()) return size_t{0};
    for (;;) {
      if (od_ < zasoba_.size()) {
        size_t n = std::min(buf.size(), zasoba_.size() - od_);
        std::memcpy(buf.data(), zasoba_.data() + od_, n);
        od_ += n;
        return n;
      }
      zasoba_.clear();
      od_ = 0;
      if (pozastaveny_) {
        // libcurl hands over the chunk it kept while paused, possibly right here.
        pozastaveny_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        continue;
      }
      if (hotovo_) {
        if (vysledok_ == CURLE_OK) return size_t{0};
        if (vysledok_ == CURLE_ABORTED_BY_CALLBACK && ctx_.Zruseny()) return zaklad::Zle(ctx_.Dovod());
        return zaklad::Zle(zaklad::Error::New(textChyby()));
      }
      if (ctx_.Zruseny()) return zaklad::Zle(ctx_.Dovod());
      krok();
    }
  }

 private:
  using Error = zaklad::Error;

  static size_t prijmi(char* data, size_t velkost, size_t pocet, void* ja) {
    auto* p = static_cast<HttpPrud*>(ja);
    size_t n = velkost * pocet;
    if (p->zasoba_.size() - p->od_ > 0 && p->zasoba_.size() - p->od_ + n > kNajviacVZasobe) {
      p->pozastaveny_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    p->data_ = true;
    p->zasoba_.append(data, n);
    return n;
  }

  static int priebeh(void* ja, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<HttpPrud*>(ja)->ctx_.Zruseny() ? 1 : 0;
  }

  // One round of the transfer: do what can be done, then wait for the socket, the
  // context (through curl_multi_wakeup) or a second.
  void krok() {
    int bezi = 0;
    CURLMcode mc = curl_multi_perform(multi_, &bezi);
    if (mc != CURLM_OK) {
      hotovo_ = true;
      vysledok_ = CURLE_FAILED_INIT;
      std::snprintf(chyba_, sizeof chyba_, "%s", curl_multi_strerror(mc));
      return;
    }
    int zostava = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &zostava)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
        hotovo_ = true;
        vysledok_ = m->data.result;
      }
    }
    if (hotovo_ || od_ < zasoba_.size() || pozastaveny_) return;
    curl_multi_poll(multi_, nullptr, 0, kCakanieMs, nullptr);
  }

  std::string textChyby() const {
    if (chyba_[0] != '\0') return chyba_;
    return curl_easy_strerror(vysledok_);
  }

  zaklad::Kontext ctx_;
  std::string adresa_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  char chyba_[CURL_ERROR_SIZE] = {};
  std::string zasoba_;  // received, not yet read from od_ on
  size_t od_ = 0;
  bool pozastaveny_ = false;
  bool data_ = false;
  bool hotovo_ = false;
  CURLcode vysledok_ = CURLE_OK;
  zaklad::Kontext::Registracia budik_;
};

}  // namespace

zaklad::Vysledok<Otvoreny> otvorHttp(const zaklad::Kontext& ctx, const std::string& adresa) {
  try {
    auto p = std::make_unique<HttpPrud>(ctx, adresa);
    auto dlzka = p->Zacni();
    if (!dlzka) return zaklad::Zle(dlzka.error());
    return Otvoreny{std::move(p), *dlzka};
  } catch (const std::exception& e) {
    return zaklad::Zle(zaklad::Errorf("Get %q: %s", adresa, e.what()));
  }
}

void nastavCaSubor(std::string cesta) {
  std::lock_guard lock(caMu());
  caSubor() = std::move(cesta);
}

}  // namespace vydania
