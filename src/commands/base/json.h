#pragma once
// One JSON type for the whole core: key order is kept as written.

#include <nlohmann/json.hpp>

namespace ka {
using Json = nlohmann::ordered_json;
}
