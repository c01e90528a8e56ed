#pragma once
// Values bound to statement parameters and the outcome of one execution.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace fq::sql {

using Blob = std::vector<std::uint8_t>;
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

}  // namespace fq::sql
