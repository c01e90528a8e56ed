#pragma once
// The screenshot files of a journal that an erase replaces. They are taken
// with the erase itself: listed inside its transaction, while no page can
// save for either journal, and removed once it has committed. Files that a
// page of the new journal saves after that were never listed, so they stay.
// The list is noted before the commit, so that start-up finishes the removal
// of an erase cut short after it (and keeps whatever rows still name).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fq {

struct ErasedScreenshots {
  std::filesystem::path screenshots;  // D/screenshots
  std::filesystem::path note;         // D/erase-<uuid>.replaced
  std::vector<std::string> files;     // relative to screenshots, "/" between parts
  std::vector<std::filesystem::path> folders;  // the folders holding them, deepest first, screenshots last
};

// Lists every file below D/screenshots and writes the note.
std::expected<ErasedScreenshots, std::string> note_erased_screenshots(const std::filesystem::path& data_dir);

// After the commit: the listed files, the folders they leave empty, then the note.
void remove_erased_screenshots(const ErasedScreenshots& erased);

// The erase did not commit: the files stay and the note goes.
void forget_erased_screenshots(const ErasedScreenshots& erased);

// "erase-<uuid>.replaced", the name of such a note.
bool erase_note_name(std::string_view name);

}  // namespace fq
