// The browser program behind the printer (internal to the package).
#pragma once

#include <string>
#include <vector>

#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace wv2pdf {

// GREVANOR3D_CHROMIUM when set, else the browser najdiPrehliadac(kde) finds in the
// system's folders of programs; ErrBezRuntime with the reason when none is there.
Vysledok<std::string> najdiPrehliadac();
// The first installed of Microsoft Edge, Google Chrome and Chromium in their usual
// folders under `kde` (folders not known are skipped), else the first of chromium,
// chromium-browser, google-chrome, msedge and chrome on PATH.
Vysledok<std::string> najdiPrehliadac(const zaklad::AdresareProgramov& kde);

// The command line of a printer's browser on the profile folder.
std::vector<std::string> argumentyPrehliadaca(const std::string& program, const std::string& profil);

}  // namespace wv2pdf
