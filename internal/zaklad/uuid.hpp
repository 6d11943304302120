// Random (version 4) UUIDs. The caller draws the random bytes, so this stays a pure
// function of them; any thread.
#pragma once

#include <span>
#include <string>

namespace zaklad {

// The 36-character lower-case text form ("xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx") of
// the UUID made of 16 random bytes, with the version and variant bits set.
std::string UUID4(std::span<const unsigned char, 16> nahodne);

}  // namespace zaklad
