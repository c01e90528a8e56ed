/*
 * Maps a restore's failure text to a kind the interface names: an exact match in kWhole first,
 * then a prefix in kStarts, then the SQLite result code found in "(code: N)", and "failed"
 * otherwise. The first match wins.
 */
#include "restore/restore_refusal.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "restore/backup_probes.hpp"

namespace fq {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kWhole{{
    {"That backup no longer exists.", "gone"},
    {"Only backups in Documents › Fern Quill Backups can be restored.", "outside"},
    {"That backup belongs to another account on this computer.", "otherAccount"},
    {"The database is not open yet.", "notOpen"},
    {kNotABackup, "notABackup"},
    {"This backup was made by a newer version of Fern Quill. Update the app first.", "newer"},
    // Rows or paths the journal refuses: nothing of them is the trader's to mend.
    {"Invalid screenshot path in backup.", "damaged"},
    {"Screenshot is outside the backup folder.", "damaged"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kStarts{{
    {"There is not enough free space on the journal's disk", "noSpace"},
    {"Could not read a backup screenshot", "screenshotUnreadable"},
    {"Could not read the backup", "unreadable"},
    // A migration the backup's rows break.
    {"Could not update the backup (", "damaged"},
    {"Could not back up the current data", "safetyFailed"},
    {"The safety backup must go into", "safetyFailed"},
    // The live journal's screenshots into the safety backup.
    {"Could not copy screenshots", "safetyFailed"},
}};

// The result code SQLite gave, from "… (code: N) …".
std::optional<int> sqlite_code(std::string_view error) {
  constexpr std::string_view kMark = "(code: ";
  const auto at = error.find(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = error.data() + at + kMark.size();
  int code = 0;
  auto [end, ec] = std::from_chars(begin, error.data() + error.size(), code);
  // The number must be followed by ")" inside the text; "(code: 19)" gives 19, while "(code: 19"
  // or "(code: x)" gives nothing.
  if (ec != std::errc() || end == error.data() + error.size() || *end != ')') return std::nullopt;
  return code;
}

std::string_view code_of(std::string_view error) {
  for (const auto& [text, code] : kWhole)
    if (error == text) return code;
  for (const auto& [start, code] : kStarts)
    if (error.starts_with(start)) return code;
  if (auto code = sqlite_code(error)) {
    // Extended result codes keep the primary code in the low byte, so 2067 (19 + 8·256, a unique
    // constraint) counts as 19.
    switch (*code & 0xff) {
      case 11:  // SQLITE_CORRUPT
      case 19:  // SQLITE_CONSTRAINT: rows that break the journal's own rules
      case 26:  // SQLITE_NOTADB
        return "damaged";
      case 13: return "noSpace";  // SQLITE_FULL
      default: break;
    }
  }
  // Anything unmatched, an unlisted SQLite code included, is "failed".
  return "failed";
}

}  // namespace

RestoreRefusal restore_refusal(std::string_view error) { return {code_of(error), std::string(error)}; }

OrderedJson restore_refusal_json(std::string_view error) {
  const RestoreRefusal refusal = restore_refusal(error);
  OrderedJson out = OrderedJson::object();
  // code views the constant tables or the "failed" literal, so it stays valid after the refusal is
  // gone.
  out["code"] = refusal.code;
  out["message"] = refusal.details;
  return out;
}

}  // namespace fq
