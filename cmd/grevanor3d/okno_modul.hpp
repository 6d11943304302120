// The window wrapper as the program sees it: the GUI module's window (gui/gui.hpp) behind a
// small C++ class. One top-level window hosting one web view; the windows its pages ask for
// are decided by the callbacks of Moznosti.
//
// Threads: Vytvor, the destructor and every method but NaVlakne and Odpovedz run on the
// window's thread (the one that created it); the callbacks run there too. NaVlakne and
// Odpovedz may be called from any thread and return at once. Work handed over after the
// window is gone is dropped safely by the module.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cmd/grevanor3d/gui/gui.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

// The save dialog was asked for after its window closed.
extern const zaklad::Error chybaBezOkna;

class Okno {
 public:
  struct Moznosti {
    std::string titulok;
    int sirka = 1400, vyska = 900;
    std::filesystem::path profil;  // empty: WebKit's own default
    std::string ikona = "grevanor3d";
    bool ladenie = false;
    std::function<void(const std::string&)> log;
    // True: open it in a window of ours; false: the caller dealt with it.
    std::function<bool(const std::string& ziadane, const std::string& stranka)> noveOkno;
    std::function<void(gv_vlastnosti_okna&)> umiestni;
  };
  // A call of a bound host function: the call's id and the JSON array of its arguments.
  using Volanie = std::function<void(const std::string& id, const std::string& argumenty)>;

  // The window from the module at `modul`, shown; nullptr when the module, its window
  // or a display is missing.
  static std::unique_ptr<Okno> Vytvor(const std::filesystem::path& modul, Moznosti m);
  ~Okno();
  Okno(const Okno&) = delete;
  Okno& operator=(const Okno&) = delete;

  void Naviguj(const std::string& url);
  // Runs the window's loop until the window closes or Ukonci is called.
  void Spusti();
  void Ukonci();
  void NastavTitulok(const std::string& titulok);
  // Runs f on the window's thread. f may run after the Okno is gone (work queued while it
  // closed), so it must not use the Okno itself: what it needs from the window it gets
  // through a Posol.
  void NaVlakne(std::function<void()> f);

  // Hands work to the window from any thread, also after the Okno is gone (then nothing
  // happens): the window's title and the end of its loop. Cheap to copy.
  class Posol {
   public:
    void NastavTitulok(const std::string& titulok) const;
    void Ukonci() const;
    void Vyhodnot(const std::string& skript) const;
    // The window's save dialog for a PDF (see Okno::DialogUlozenia), shown on the window's
    // thread while the caller waits for the user's answer. Never on the window's thread.
    zaklad::Vysledok<std::optional<std::filesystem::path>> DialogUlozenia(
        const std::string& nazov, const std::filesystem::path& priecinok) const;

   private:
    friend class Okno;
    Posol(const gv_okno_api* api, gv_okno* okno) : api_(api), okno_(okno) {}
    const gv_okno_api* api_;
    gv_okno* okno_;
  };
  Posol Posla() const { return Posol(api_, okno_); }
  // The toolkit's window.
  void* Handle();
  // Runs at the start of every document.
  void PridajSkript(const std::string& skript);
  void Vyhodnot(const std::string& skript);
  // The address of the viewer page's current document; empty when there is none.
  std::string Zdroj();
  // The modal "Uložiť PDF" dialog in `priecinok` with the suggested name: the chosen path,
  // nullopt when the user cancelled, an error when there is no window to show it over.
  zaklad::Vysledok<std::optional<std::filesystem::path>> DialogUlozenia(const std::string& nazov,
                                                                       const std::filesystem::path& priecinok);
  // Makes `meno(...)` a function of the page that returns a promise; f gets each call, and
  // Odpovedz settles it. False when the name is already bound.
  bool Naviaz(const std::string& meno, Volanie f);
  // Resolves the call's promise with the JSON value (ok) or rejects it with the text.
  void Odpovedz(const std::string& id, bool ok, const std::string& vysledok);

 private:
  Okno(zaklad::Modul modul, const gv_okno_api* api, Moznosti m)
      : modul_(std::move(modul)), api_(api), m_(std::move(m)) {}
  zaklad::Modul modul_;
  const gv_okno_api* api_;
  Moznosti m_;
  gv_okno* okno_ = nullptr;
  std::vector<std::unique_ptr<Volanie>> volania_;
};

}  // namespace grevanor3d
