#include <algorithm>
#include <filesystem>
#include <system_error>

#include "internal/gvcread/container.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {

Zakazky::Zakazky(std::string dataDir) : dataDir_(std::move(dataDir)) { skenuj(); }

// The containers of the data folder grouped by project UUID, in the order their first
// file is met (full paths in byte order). Applications and files that do not open as a
// container are left out.
void Zakazky::skenuj() {
  std::vector<std::string> cesty;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(zaklad::CestaZTextu(dataDir_), ec), end; !ec && it != end; it.increment(ec)) {
    std::string meno = zaklad::TextCesty(it->path().filename());
    std::error_code ec2;
    if (zaklad::KonciBezOhladuNaVelkost(meno, ".gvc") && !it->is_directory(ec2)) cesty.push_back(zaklad::TextCesty(it->path()));
  }
  std::sort(cesty.begin(), cesty.end());
  for (const std::string& cesta : cesty) {
    std::string meno(zaklad::PoslednyPrvok(cesta));
    if (menoKandidata(meno) && RozpoznajAplikaciu(cesta).jeAplikacia) continue;
    // A file whose catalogue cannot be read is no job: listed first, it would stop the
    // start, since the first job's baked-in viewer is looked for at once.
    auto c = gvcread::Open(cesta);
    if (!c) continue;
    const std::string& uuid = c->Header.ProjektUUID;
    auto it = std::find_if(projekty_.begin(), projekty_.end(), [&](const Projekt& p) { return p.UUID == uuid; });
    if (it == projekty_.end()) {
      projekty_.push_back(Projekt{uuid, {meno}});
    } else {
      it->Casti.push_back(meno);
    }
  }
}

bool Zakazky::VyberZakazku(std::string_view path) {
  std::string meno = zaklad::MaleAscii(zaklad::PoslednyPrvok(path));
  for (size_t i = 0; i < projekty_.size(); ++i) {
    for (const std::string& cast : projekty_[i].Casti) {
      if (zaklad::MaleAscii(cast) == meno) {
        Projekt vybrany = std::move(projekty_[i]);
        projekty_.erase(projekty_.begin() + static_cast<std::ptrdiff_t>(i));
        projekty_.insert(projekty_.begin(), std::move(vybrany));
        return true;
      }
    }
  }
  return false;
}

std::string Zakazky::StartURL() const {
  if (projekty_.empty()) return "/?api=gvp";
  std::string url = "/?gvc=";
  const auto& casti = projekty_.front().Casti;
  for (size_t i = 0; i < casti.size(); ++i) {
    if (i) url += ',';
    url += casti[i];
  }
  return url + "&api=gvp";
}

}  // namespace viewsrv
