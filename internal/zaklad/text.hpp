// White space as the schema and policy parsers see it: Go's unicode.IsSpace, so a line
// indented with a no-break space trims the same way as one indented with a tab.
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace gvpsrv {

// strings.TrimSpace: leading and trailing white space removed.
std::string_view orezMedzery(std::string_view s);

// The length in bytes of the white-space rune at s[i], or 0 when s[i] starts none.
int medzeraNa(std::string_view s, size_t i);

}  // namespace gvpsrv
