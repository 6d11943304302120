#include <algorithm>
#include <filesystem>
#include <system_error>

#include "internal/gvcread/container.hpp"
#include "internal/gvpsrv/povod.hpp"
#include "internal/gvpsrv/sluzba.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/viewsrv/server.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
std::unique_ptr<Server> Server::New(std::string dataDir) {
  std::unique_ptr<Server> s(new Server(std::move(dataDir)));
  s->gvp_ = gvpsrv::Sluzba::Nova(s->dataDir_);
  s->skenujProjekty();
  return s;
}

// The containers of the data folder grouped by project UUID, in the order their first
// file is met (full paths in byte order). Applications and files that do not open as a
// container are left out.
void Server::skenujProjekty() {
  std::vector<std::string> cesty;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dataDir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string meno = it->path().filename().string();
    std::error_code ec2;
    if (zaklad::KonciBezOhladuNaVelkost(meno, ".gvc") && !it->is_directory(ec2)) cesty.push_back(it->path().string());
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

bool Server::VyberZakazku(std::string_view path) {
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

std::string Server::StartURL() const {
  if (projekty_.empty()) return "/?api=gvp";
  std::string url = "/?gvc=";
  const auto& casti = projekty_.front().Casti;
  for (size_t i = 0; i < casti.size(); ++i) {
    if (i) url += ',';
    url += casti[i];
  }
  return url + "&api=gvp";
}

std::string Server::Titulok() const {
  std::string titulok;
  {
    std::shared_lock lock(mu_);
    titulok = produkt_.empty() ? "Grevanor3D" : produkt_;
    if (!verzia_.empty()) titulok += " " + verzia_;
  }
  if (!projekty_.empty() && !projekty_.front().Casti.empty()) {
    std::string_view prva = projekty_.front().Casti.front();
    if (prva.ends_with(".gvc")) prva.remove_suffix(4);
    titulok += " — ";
    titulok += prva;
  }
  return titulok;
}

zaklad::Error Server::NastavAdresarProjektov(std::string_view dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(dir), ec);
  if (ec) return zaklad::Errorf("adresár projektov %s: %w", dir, zaklad::Error::New(ec.message()));
  abs = abs.lexically_normal();
  std::string text = abs.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (!std::filesystem::is_directory(abs, ec)) {
    return zaklad::Errorf(
        "adresár projektov %s neexistuje (-projekty čaká existujúci priečinok s pracovnou kópiou .gvp)", text);
  }
  bool povol = gvp_->PovolZapis();
  gvp_ = gvpsrv::Sluzba::Nova(text);
  gvp_->NastavPovolZapis(povol);
  projektyDir_ = std::move(text);
  return {};
}

void Server::NastavVerziuExe(std::string verzia) { verziaExe_ = std::move(verzia); }
void Server::NastavPortNestaly(bool nestaly) { portNestaly_ = nestaly; }
void Server::NastavPovoleneHosty(const std::vector<std::string>& hosty) { gvpsrv::PovolHosty(hosty); }

}  // namespace viewsrv
