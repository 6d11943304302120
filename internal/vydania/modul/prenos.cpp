// GET through libcurl's multi interface, so that the body can be pulled chunk by chunk on
// the caller's thread while a cancellation can interrupt any wait (curl_multi_wakeup).
// Redirects are reported, not followed: the program holds every hop to its own rules
// before it is connected to.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "internal/vydania/modul/modul.hpp"

namespace {

// Above this many unread bytes the transfer is paused until the reader catches up.
constexpr size_t kNajviacVZasobe = size_t{1} << 18;
constexpr int kCakanieMs = 1000;

bool inicializovany(char* chyba, size_t n) {
  static CURLcode kod = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (kod != CURLE_OK) std::snprintf(chyba, n, "libcurl: %s", curl_easy_strerror(kod));
  return kod == CURLE_OK;
}

}  // namespace

struct gv_prenos {
  gv_zruseny zruseny = nullptr;
  void* kto = nullptr;
  std::string ca;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool pridany = false;  // easy is in multi
  char chyba[CURL_ERROR_SIZE] = {};
  std::string text;      // what prenos_chyba returns
  std::string zasoba;    // received, not yet read from od on
  size_t od = 0;
  bool pozastaveny = false;
  bool data = false;
  bool hotovo = false;
  CURLcode vysledok = CURLE_OK;

  ~gv_prenos() {
    if (pridany) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  bool Zruseny() const { return zruseny && zruseny(kto) != 0; }

  static size_t prijmi(char* data, size_t velkost, size_t pocet, void* ja) {
    auto* p = static_cast<gv_prenos*>(ja);
    size_t n = velkost * pocet;
    if (p->zasoba.size() - p->od > 0 && p->zasoba.size() - p->od + n > kNajviacVZasobe) {
      p->pozastaveny = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    try {
      p->zasoba.append(data, n);
    } catch (const std::bad_alloc&) {
      return 0;  // libcurl ends the transfer with a write error
    }
    p->data = true;
    return n;
  }

  static int priebeh(void* ja, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<gv_prenos*>(ja)->Zruseny() ? 1 : 0;
  }

  bool Nastav() {
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           // Pausing a stream is simplest on HTTP/1.1; the files are plain downloads.
           curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_USERAGENT, "Grevanor3D") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, chyba) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &gv_prenos::prijmi) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &gv_prenos::priebeh) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           (ca.empty() || curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK);
  }

  // One round of the transfer: do what can be done, then wait for the socket, a wake-up
  // or a second.
  void Krok() {
    int bezi = 0;
    CURLMcode mc = curl_multi_perform(multi, &bezi);
    if (mc != CURLM_OK) {
      hotovo = true;
      vysledok = CURLE_FAILED_INIT;
      std::snprintf(chyba, sizeof chyba, "%s", curl_multi_strerror(mc));
      return;
    }
    int zostava = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &zostava)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
        hotovo = true;
        vysledok = m->data.result;
      }
    }
    if (hotovo || od < zasoba.size() || pozastaveny) return;
    curl_multi_poll(multi, nullptr, 0, kCakanieMs, nullptr);
  }

  int Chyba(std::string t) {
    text = std::move(t);
    return GV_PRENOS_CHYBA;
  }
  int ChybaPrenosu() { return Chyba(chyba[0] != '\0' ? std::string(chyba) : std::string(curl_easy_strerror(vysledok))); }

  int Zacni(const char* url) {
    if (pridany) {
      // A redirect's body is of no use; its connection goes with it unless fully read.
      curl_multi_remove_handle(multi, easy);
      pridany = false;
    }
    zasoba.clear();
    od = 0;
    pozastaveny = false;
    data = false;
    hotovo = false;
    vysledok = CURLE_OK;
    chyba[0] = '\0';
    if (curl_easy_setopt(easy, CURLOPT_URL, url) != CURLE_OK || curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return Chyba("libcurl sa nedá nastaviť");
    }
    pridany = true;
    // The first body bytes (or the end) come after the status line and the headers.
    while (!data && !hotovo && !Zruseny()) Krok();
    if (Zruseny() && (!hotovo || vysledok == CURLE_ABORTED_BY_CALLBACK)) return GV_PRENOS_ZRUSENY;
    if (hotovo && vysledok != CURLE_OK) return ChybaPrenosu();
    return GV_PRENOS_OK;
  }

  int Citaj(char* buf, size_t n, size_t* precitane) {
    *precitane = 0;
    if (n == 0) return GV_PRENOS_OK;
    for (;;) {
      if (od < zasoba.size()) {
        size_t k = std::min(n, zasoba.size() - od);
        std::memcpy(buf, zasoba.data() + od, k);
        od += k;
        *precitane = k;
        return GV_PRENOS_OK;
      }
      zasoba.clear();
      od = 0;
      if (pozastaveny) {
        // libcurl hands over the chunk it kept while paused, possibly right here.
        pozastaveny = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      if (hotovo) {
        if (vysledok == CURLE_OK) return GV_PRENOS_OK;
        if (vysledok == CURLE_ABORTED_BY_CALLBACK && Zruseny()) return GV_PRENOS_ZRUSENY;
        return ChybaPrenosu();
      }
      if (Zruseny()) return GV_PRENOS_ZRUSENY;
      Krok();
    }
  }
};

namespace {

gv_prenos* prenosNovy(const char* ca, gv_zruseny zruseny, void* kto, char* chyba, size_t n) {
  if (n > 0) chyba[0] = '\0';
  if (!inicializovany(chyba, n)) return nullptr;
  auto* p = new (std::nothrow) gv_prenos;
  if (!p) {
    std::snprintf(chyba, n, "nedostatok pamäte");
    return nullptr;
  }
  try {
    p->ca = ca ? ca : "";
  } catch (const std::bad_alloc&) {
    delete p;
    std::snprintf(chyba, n, "nedostatok pamäte");
    return nullptr;
  }
  p->zruseny = zruseny;
  p->kto = kto;
  p->multi = curl_multi_init();
  p->easy = curl_easy_init();
  if (!p->multi || !p->easy) {
    delete p;
    std::snprintf(chyba, n, "libcurl sa nedá spustiť");
    return nullptr;
  }
  if (!p->Nastav()) {
    delete p;
    std::snprintf(chyba, n, "libcurl sa nedá nastaviť");
    return nullptr;
  }
  return p;
}

int prenosZacni(gv_prenos* p, const char* url) {
  try {
    return p->Zacni(url);
  } catch (const std::exception& e) {
    return p->Chyba(e.what());
  }
}

long prenosStatus(gv_prenos* p) {
  long status = 0;
  curl_easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

long long prenosDlzka(gv_prenos* p) {
  curl_off_t dlzka = -1;
  if (curl_easy_getinfo(p->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &dlzka) != CURLE_OK || dlzka < 0) dlzka = -1;
  return static_cast<long long>(dlzka);
}

const char* prenosPresmerovanie(gv_prenos* p) {
  char* dalsia = nullptr;
  if (curl_easy_getinfo(p->easy, CURLINFO_REDIRECT_URL, &dalsia) != CURLE_OK) return nullptr;
  return dalsia;
}

int prenosCitaj(gv_prenos* p, char* buf, size_t n, size_t* precitane) {
  try {
    return p->Citaj(buf, n, precitane);
  } catch (const std::exception& e) {
    return p->Chyba(e.what());
  }
}

const char* prenosChyba(gv_prenos* p) { return p->text.c_str(); }

void prenosZobud(gv_prenos* p) { curl_multi_wakeup(p->multi); }

void prenosZmaz(gv_prenos* p) { delete p; }

}  // namespace

namespace vydania::modul {

void VyplnPrenos(gv_vydania& r) {
  r.prenos_novy = prenosNovy;
  r.prenos_zacni = prenosZacni;
  r.prenos_status = prenosStatus;
  r.prenos_dlzka = prenosDlzka;
  r.prenos_presmerovanie = prenosPresmerovanie;
  r.prenos_citaj = prenosCitaj;
  r.prenos_chyba = prenosChyba;
  r.prenos_zobud = prenosZobud;
  r.prenos_zmaz = prenosZmaz;
}

}  // namespace vydania::modul
