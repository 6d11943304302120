// The release memory: the time of the newest release list accepted so far, kept in the
// settings file under "vydania_cas".
#include "cmd/grevanor3d/start.hpp"
#include "internal/nastavenia/nastavenia.hpp"
#include "internal/vydania/vydania.hpp"

namespace grevanor3d {
namespace {

class PamatVydani final : public vydania::Pamat {
 public:
  explicit PamatVydani(std::string cesta) : cesta_(std::move(cesta)) {}

  std::string Posledny() override {
    auto m = nastavenia::CitajNastavenia(cesta_);
    auto it = m.find("vydania_cas");
    if (it == m.end() || it->second.typ() != zaklad::json::Value::Typ::String) return {};
    return std::string(it->second.text());
  }

  zaklad::Error Zapamataj(const std::string& cas) override {
    if (cesta_.empty()) return {};
    return nastavenia::ZapisNastavenie(cesta_, "vydania_cas", zaklad::json::Value::FromString(cas));
  }

 private:
  std::string cesta_;
};

}  // namespace

void nainstalujPamatVydani(const std::string& cestaNastaveni) {
  vydania::NastavPamat(std::make_shared<PamatVydani>(cestaNastaveni));
}

}  // namespace grevanor3d
