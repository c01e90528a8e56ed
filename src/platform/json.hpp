#pragma once
// JSON types used across the core. `Json` sorts object keys (values assembled
// field by field); `OrderedJson` keeps insertion order (records serialised directly).
#include <nlohmann/json.hpp>

namespace fq {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace fq
