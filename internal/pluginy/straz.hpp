// The guard of every plugin-related endpoint (this API, the CAD bridge, the service
// proxy): only this machine may talk to them, and only from the program's own pages.
// Plain functions; any thread.
#pragma once

#include <string_view>

#include "internal/http/http.hpp"
#include "internal/pluginy/host.hpp"

namespace pluginy {

// Whether the request may go on; when not, the 403 has been written. meno is the
// endpoint's name in the refusal ("pluginy", "CAD most", "služba pluginu").
bool Straz(http::ResponseWriter& w, const http::Request& r, std::string_view meno, const PovodZapisu& povod);

// Whether a remote address ("ip:port", "[::1]:port" or a bare address) is a loopback
// address: 127.0.0.0/8, an IPv4-mapped 127.x.x.x, or ::1.
bool ZLoopbacku(std::string_view adresa);

}  // namespace pluginy
