// IP address literals as Go's net package reads and writes them: dotted IPv4 (no leading
// zeros), IPv6 with "::" and an embedded IPv4 tail; text form with IPv4-mapped
// addresses shown as IPv4 and IPv6 compressed in lower case (RFC 5952).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zaklad {

struct IP {
  // Always 16 bytes; IPv4 is held in its IPv4-mapped form ::ffff:a.b.c.d.
  std::array<uint8_t, 16> b{};

  bool JeV4() const;
  bool JeLoopback() const;           // 127.0.0.0/8 (also mapped) and ::1
  bool JeLinkLocalUnicast() const;   // 169.254.0.0/16 and fe80::/10
  std::string String() const;
  friend bool operator==(const IP&, const IP&) = default;
};

std::optional<IP> ParseIP(std::string_view s);

}  // namespace zaklad
