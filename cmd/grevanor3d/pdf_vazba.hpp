// The viewer window's end of the page's PDF service: the host script in every document of
// the window, the bound host function the script calls, the origin check of the calling
// document, and the answers delivered back into the page. The service runs on a background
// task per request; its save dialog runs on the window's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cmd/grevanor3d/okno_modul.hpp"
#include "cmd/grevanor3d/pdf_sluzba.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/log.hpp"

namespace grevanor3d {

// Installs the host script and binds grevanor3d_pdf in the window; call it on the window's
// thread before the first navigation. Without a folder function files go to the user's
// Downloads folder. Requests still running when the window closes keep the printer alive
// and their answers are dropped.
zaklad::Error naviazPdf(Okno& okno, const std::string& start, std::shared_ptr<TlaciarPdf> tlaciar,
                        std::function<std::filesystem::path()> priecinok, std::shared_ptr<zaklad::Logger> log);

}  // namespace grevanor3d
