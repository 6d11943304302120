// Small text helpers with Go's meaning: white space is unicode.IsSpace, lower case is
// ASCII only (as the program's names and extensions are compared). Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace zaklad {

// strings.TrimSpace: leading and trailing white space removed.
std::string_view OrezMedzery(std::string_view s);

// The length in bytes of the white-space rune at s[i], or 0 when s[i] starts none.
int MedzeraNa(std::string_view s, size_t i);

// ASCII letters lowered, every other byte kept.
std::string MaleAscii(std::string_view s);

// Does s end with suffix, ASCII letters compared without case.
bool KonciBezOhladuNaVelkost(std::string_view s, std::string_view suffix);

// The last element of a path whose separators are "/" or "\".
std::string_view PoslednyPrvok(std::string_view path);

}  // namespace zaklad
