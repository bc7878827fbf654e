#pragma once
// One JSON type for the whole core: key order is kept as written.

#include <nlohmann/json.hpp>

namespace ka {
using Json = nlohmann::ordered_json;

// Compact JSON that never throws: bytes that are not UTF-8 (a path from an odd environment)
// become U+FFFD instead of ending the program.
inline std::string dump_repaired(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace ka
