#pragma once
// Which account owns the journal in the data folder D: the claim after every
// sign-in, the labelling of backups made before an owner was known, and the
// removal of a deleted account's parked journal and backups.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace fq {

enum class ClaimOutcome { Same, Claimed, Switch };
const char* claim_outcome_text(ClaimOutcome outcome);

std::expected<ClaimOutcome, std::string> claim_local_data(const std::filesystem::path& data_dir,
                                                          const std::string& account_id);

// Gives every backup folder without a valid ".account" to `account_id`; best effort.
void label_unlabelled_backups(const std::filesystem::path& backups, const std::string& account_id);

// Removes D/accounts/<id> and the backups marked with the id, and the owner
// marker when it names the id and the live journal has been erased.
// Answers the number of backup folders removed.
std::expected<std::uint64_t, std::string> forget_local_data(const std::filesystem::path& data_dir,
                                                            const std::optional<std::filesystem::path>& backups,
                                                            const std::string& account_id);

// True when D's journal holds no trades, screenshots or candles and no screenshot files.
bool journal_erased(const std::filesystem::path& data_dir);

}  // namespace fq
