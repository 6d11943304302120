// GET through the release module's transfer: the body is pulled chunk by chunk on the
// caller's thread, the context interrupts any wait, and every redirect is held to
// overAdresu here before it is connected to (the transfer itself follows none).
#include <mutex>

#include "internal/vydania/modul.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

constexpr long kNajviacPresmerovani = 10;

std::mutex& caMu() {
  static std::mutex mu;
  return mu;
}
std::string& caSubor() {
  static std::string s;
  return s;
}

class HttpPrud final : public Prud {
 public:
  HttpPrud(zaklad::Kontext ctx, std::string adresa, const gv_vydania& m)
      : ctx_(std::move(ctx)), adresa_(std::move(adresa)), m_(m) {}
  HttpPrud(const HttpPrud&) = delete;
  HttpPrud& operator=(const HttpPrud&) = delete;

  ~HttpPrud() override {
    // First, so that a cancellation no longer reaches the transfer being freed.
    budik_ = {};
    if (p_) m_.prenos_zmaz(p_);
  }

  // Starts the request and waits for the response's status; the announced length, or -1.
  zaklad::Vysledok<int64_t> Zacni() {
    std::string ca;
    {
      std::lock_guard lock(caMu());
      ca = caSubor();
    }
    char chyba[256] = {};
    p_ = m_.prenos_novy(ca.c_str(), &HttpPrud::zruseny, this, chyba, sizeof chyba);
    if (!p_) return zaklad::Zle(zaklad::Errorf("Get %q: %s", adresa_, std::string(chyba)));
    const gv_vydania* m = &m_;
    gv_prenos* p = p_;
    budik_ = ctx_.PriZruseni([m, p] { m->prenos_zobud(p); });

    std::string url = adresa_;
    for (long presmerovania = 0;; ++presmerovania) {
      int v = m_.prenos_zacni(p_, url.c_str());
      if (v == GV_PRENOS_ZRUSENY) return zaklad::Zle(zaklad::Errorf("Get %q: %w", adresa_, ctx_.Dovod()));
      if (v != GV_PRENOS_OK) return zaklad::Zle(zaklad::Errorf("Get %q: %s", adresa_, textChyby()));
      // Set for a 3xx with a Location, already resolved against the current address.
      const char* dalsia = m_.prenos_presmerovanie(p_);
      if (dalsia == nullptr) break;
      if (presmerovania == kNajviacPresmerovani) {
        return zaklad::Zle(zaklad::Errorf("Get %q: Maximum (%d) redirects followed", adresa_, kNajviacPresmerovani));
      }
      url = dalsia;
      if (!jeAdresa(url)) {
        return zaklad::Zle(zaklad::Errorf("Get %q: presmerovanie na %q nie je http:// ani https://", adresa_, url));
      }
      if (zaklad::Error e = overAdresu(url)) return zaklad::Zle(zaklad::Errorf("Get %q: %w", adresa_, e));
    }
    long status = m_.prenos_status(p_);
    if (status != 200) return zaklad::Zle(zaklad::Errorf("%s: HTTP %d", adresa_, status));
    return static_cast<int64_t>(m_.prenos_dlzka(p_));
  }

  zaklad::Vysledok<size_t> Citaj(std::span<char> buf) override {
    size_t n = 0;
    int v = m_.prenos_citaj(p_, buf.data(), buf.size(), &n);
    if (v == GV_PRENOS_OK) return n;
    if (v == GV_PRENOS_ZRUSENY) return zaklad::Zle(ctx_.Dovod());
    return zaklad::Zle(zaklad::Error::New(textChyby()));
  }

 private:
  static int zruseny(void* ja) noexcept { return static_cast<HttpPrud*>(ja)->ctx_.Zruseny() ? 1 : 0; }

  std::string textChyby() const {
    const char* t = m_.prenos_chyba(p_);
    return t ? std::string(t) : std::string();
  }

  zaklad::Kontext ctx_;
  std::string adresa_;
  const gv_vydania& m_;
  gv_prenos* p_ = nullptr;
  zaklad::Kontext::Registracia budik_;
};

}  // namespace

zaklad::Vysledok<Otvoreny> otvorHttp(const zaklad::Kontext& ctx, const std::string& adresa) {
  try {
    auto m = modulVydani();
    if (!m) return zaklad::Zle(zaklad::Errorf("Get %q: %w", adresa, m.error()));
    auto p = std::make_unique<HttpPrud>(ctx, adresa, **m);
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
