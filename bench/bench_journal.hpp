#pragma once
// Every write a page makes names the journal it opened (header "x-journal"),
// whose id it takes from `journal_id` right after `plugin:sql|load`; a
// benchmark's writes go the same road.
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace fq::bench {

inline constexpr std::string_view kJournalHeader = "x-journal";

// The id in an answer of `journal_id`: {"journal": id, "replacedBy": ...}.
inline std::string journal_id_of(const OrderedJson& answer) { return answer.at("journal").get<std::string>(); }

}  // namespace fq::bench
