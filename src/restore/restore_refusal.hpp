#pragma once
// A restore that did not happen, as the interface words it: a kind its
// dictionaries name, and the text the restore failed with, kept for the
// error's details (SQLite's and the file system's own words among it).
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace fq {

struct RestoreRefusal {
  std::string_view code;
  std::string details;
  bool operator==(const RestoreRefusal&) const = default;
};

RestoreRefusal restore_refusal(std::string_view error);

// {"code": kind, "message": the text the restore failed with}.
OrderedJson restore_refusal_json(std::string_view error);

}  // namespace fq
