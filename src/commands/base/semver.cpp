/*
 * Reduces each version text to three numbers and compares those, major first.
 */
#include "commands/base/semver.h"

#include <optional>
#include <vector>

namespace ka {
namespace {

std::optional<std::uint32_t> plain_number(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot wrap: 4294967296 is turned down at its
    // tenth digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

VersionTriple parse_semver(std::string_view text) {
  std::vector<std::uint32_t> kept;
  while (kept.size() < 3) {
    auto dot = text.find('.');
    // A field that is not a number is skipped rather than counted as 0, and later ones move up:
    // "1.2.3-beta.4" gives 1, 2, 4.
    if (auto number = plain_number(text.substr(0, dot))) kept.push_back(*number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  kept.resize(3, 0);
  return {kept[0], kept[1], kept[2]};
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  return parse_semver(candidate) > parse_semver(current);
}

}  // namespace ka
