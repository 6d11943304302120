// The page's side of the PDF service: the host script that the viewer window puts into
// every document, and the answers the host hands back to it. The script gives the
// program's own page (and no other) the global grevanor3dHostitel {verzia: 1, pdf: {tlac,
// uloz}}, which calls the bound host function grevanor3d_pdf(id, request) and settles when
// the host calls window.__grevanor3dOdpoved(id, ok, answer).
#pragma once

#include <cstdint>
#include <string>

#include "cmd/grevanor3d/pdf_sluzba.hpp"

namespace grevanor3d {

inline constexpr const char* kVazbaPdf = "grevanor3d_pdf";
inline constexpr const char* kGlobalHostitela = "grevanor3dHostitel";

// The host script for a window whose start URL is start: it defines the API only in
// documents of the start URL's origin (in none when that is not http or https).
std::string skriptHostitela(const std::string& start);

// The script that delivers the answer to request id: the service's answer, or the error
// with its code and text.
std::string odpovedPdfJS(int64_t id, const zaklad::Vysledok<OdpovedPdf>& odpoved);

}  // namespace grevanor3d
