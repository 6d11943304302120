#include "cmd/grevanor3d/start.hpp"

namespace grevanor3d {

// The program has no window of its own yet: the caller falls back to the browser.
bool otvorOkno(const std::string&, const std::string&) { return false; }

}  // namespace grevanor3d
