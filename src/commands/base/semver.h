#pragma once
// Version texts as the manager compares them: the first three plain unsigned numbers.

#include <cstdint>
#include <string_view>

namespace ka {

struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// Splits at ".", keeps only fields that are a whole unsigned 32-bit decimal number (an optional
// leading "+"), and takes the first three kept ones; missing ones are 0. Never fails.
VersionTriple parse_semver(std::string_view text);

// Strictly greater by (major, minor, patch).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace ka
