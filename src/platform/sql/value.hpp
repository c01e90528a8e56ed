#pragma once
// Values bound to statement parameters and the outcome of one execution.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fq::sql {

using Blob = std::vector<std::uint8_t>;
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// A value as it is bound: texts and blobs are views of memory the caller keeps
// until the call returns, so a request's values are bound without copies.
using ValueRef =
    std::variant<std::nullptr_t, std::int64_t, double, std::string_view, std::span<const std::uint8_t>>;

inline ValueRef value_ref(const Value& value) {
  struct Viewer {
    ValueRef operator()(std::nullptr_t) const { return nullptr; }
    ValueRef operator()(std::int64_t v) const { return v; }
    ValueRef operator()(double v) const { return v; }
    ValueRef operator()(const std::string& v) const { return std::string_view(v); }
    ValueRef operator()(const Blob& v) const { return std::span<const std::uint8_t>(v); }
  };
  return std::visit(Viewer{}, value);
}

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

}  // namespace fq::sql
