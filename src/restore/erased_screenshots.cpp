/*
 * Lists a data folder's screenshot files and folders into a note before an erase commits, then
 * removes exactly those after the commit, or only discards the note when the erase did not commit.
 * note_erased_screenshots must come first, and its result feeds either remove_erased_screenshots
 * or forget_erased_screenshots.
 */
#include "restore/erased_screenshots.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "lib/screenshot_files.hpp"
#include "platform/random_id.hpp"
#include "restore/removal_retries.hpp"
#include "restore/replaced_files.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotePrefix = "erase-";
constexpr std::string_view kNoteSuffix = ".replaced";
constexpr std::size_t kUuidLength = 36;

}  // namespace

bool erase_note_name(std::string_view name) {
  // Only the exact shape matches: the prefix, 36 characters that pass is_uuid_text, then the
  // suffix with nothing after it; any extra or missing tail fails the last comparison.
  return name.starts_with(kNotePrefix) && is_uuid_text(name.substr(kNotePrefix.size(), kUuidLength)) &&
         name.substr(kNotePrefix.size() + kUuidLength) == kNoteSuffix;
}

std::expected<ErasedScreenshots, std::string> note_erased_screenshots(const fs::path& data_dir) {
  ErasedScreenshots erased;
  erased.screenshots = data_dir / "screenshots";
  erased.note = data_dir / fmt::format("{}{}{}", kNotePrefix, random_uuid_v4(), kNoteSuffix);
  std::error_code ec;
  const auto status = fs::symlink_status(erased.screenshots, ec);
  // A missing or unreadable screenshots folder, or one that is not a directory, gives empty lists
  // and writes no note.
  if (ec || !fs::is_directory(status)) return erased;  // nothing to take (a link is never followed)
  // Links inside are listed as files and never followed.
  for (fs::recursive_directory_iterator it(erased.screenshots, ec), end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("Could not list the screenshots: {}", ec.message()));
    std::error_code entry_ec;
    const fs::path relative = it->path().lexically_relative(erased.screenshots);
    // A link to a folder counts as a file, so its target is never walked or removed as a folder.
    if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec))
      erased.folders.push_back(relative);
    else
      erased.files.push_back(relative.generic_string());
  }
  if (ec) return std::unexpected(fmt::format("Could not list the screenshots: {}", ec.message()));
  // Deepest first, so each is empty by the time it is removed.
  std::stable_sort(erased.folders.begin(), erased.folders.end(), [](const fs::path& a, const fs::path& b) {
    // Depth is the count of path parts: "a/b" has two and sorts before "a"; the stable sort keeps
    // listing order among folders of equal depth.
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  erased.folders.emplace_back();  // the screenshots folder itself
  if (auto noted = write_replaced_files(erased.note, erased.files); !noted) return std::unexpected(noted.error());
  return erased;
}

void remove_erased_screenshots(const ErasedScreenshots& erased) {
  for (const auto& file : erased.files) {
    auto clean = clean_screenshot_path(file);
    // A listed name that clean_screenshot_path rejects is skipped, not removed.
    if (!clean) continue;
    remove_with_retries([&] { return std::error_code(remove_screenshot_file(erased.screenshots, *clean), std::generic_category()); });
  }
  // A folder a page of the new journal has saved into since is not empty, and stays.
  for (const auto& folder : erased.folders) {
    std::error_code ec;
    const fs::path path = folder.empty() ? erased.screenshots : erased.screenshots / folder;
    // fs::remove takes only an empty directory, so a non-empty one fails quietly into ec; the
    // symlink_status check keeps a link from being removed here.
    if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
  }
  remove_replaced_note(erased.note);
}

void forget_erased_screenshots(const ErasedScreenshots& erased) { remove_replaced_note(erased.note); }

}  // namespace fq
