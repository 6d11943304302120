// What the program and its GUI module agree on: the module's file name and its C entry
// points. The module is a plain C interface so that it can be built, replaced or left out
// without the program changing.
#pragma once

#if defined(_WIN32)
#define GV_GUI_EXPORT __declspec(dllexport)
#else
#define GV_GUI_EXPORT __attribute__((visibility("default")))
#endif

namespace grevanor3d::gui {

// The module's file name beside the executable (from the build: lib...so, ....dll).
inline constexpr const char* kSubor = GREVANOR3D_GUI_MODUL;

// int gv_ukaz_hlasku(const char* titulok, const char* text): shows a modal error message;
// 1 when shown, 0 when there is no display. Both texts are UTF-8.
inline constexpr const char* kUkazHlasku = "gv_ukaz_hlasku";
using UkazHlasku = int(const char* titulok, const char* text);

}  // namespace grevanor3d::gui
