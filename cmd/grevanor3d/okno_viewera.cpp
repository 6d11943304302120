// The process-wide handle of the viewer window.
#include "cmd/grevanor3d/okno.hpp"

namespace grevanor3d {

void OknoViewera::nastavTitulok(const std::string& titulok) {
  std::lock_guard lock(mu_);
  if (titulok_) {
    titulok_(titulok);
  } else {
    cakajuci_ = titulok;
  }
}

void OknoViewera::pripoj(std::function<void(const std::string&)> titulok, std::function<void()> zavri) {
  std::lock_guard lock(mu_);
  titulok_ = std::move(titulok);
  zavri_ = std::move(zavri);
  if (!cakajuci_.empty()) {
    if (titulok_) titulok_(cakajuci_);
    cakajuci_.clear();
  }
  // A close asked for while the window was still being made.
  if (zatvorene_ && zavri_) zavri_();
}

void OknoViewera::odpoj() {
  std::lock_guard lock(mu_);
  titulok_ = nullptr;
  zavri_ = nullptr;
}

void OknoViewera::zatvor() {
  std::lock_guard lock(mu_);
  zatvorene_ = true;
  if (zavri_) zavri_();
}

OknoViewera& oknoViewera() {
  static auto* okno = new OknoViewera();
  return *okno;
}

}  // namespace grevanor3d
