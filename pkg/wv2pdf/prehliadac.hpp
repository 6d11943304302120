// The browser program behind the printer (internal to the package).
#pragma once

#include <string>
#include <vector>

#include "pkg/wv2pdf/wv2pdf.hpp"

namespace wv2pdf {

// GREVANOR3D_CHROMIUM when set, else chromium, chromium-browser or google-chrome on PATH;
// ErrBezRuntime with the reason when none is there.
Vysledok<std::string> najdiPrehliadac();

// The command line of a printer's browser on the profile folder.
std::vector<std::string> argumentyPrehliadaca(const std::string& program, const std::string& profil);

}  // namespace wv2pdf
