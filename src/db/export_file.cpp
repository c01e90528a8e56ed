/*
 * Saves a text sent by a command into the user's Downloads folder under a cleaned, unused name.
 * export_file reads the fileName and contents arguments, cleans the name, makes the folder when it
 * is missing, then hands off to export_into. export_into tries the name itself and then numbered
 * forms of it, and keeps the first one it newly creates. Each failure becomes a refusal text that
 * the command returns through fail.
 */
#include "db/export_file.hpp"

#include <chrono>
#include <fmt/format.h>

#include "platform/file_modes.hpp"
#include "platform/new_file.hpp"
#include "platform/services.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

std::optional<std::string> clean_file_name(std::string_view proposed) {
  std::string kept;
  for (char c : proposed) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_')
      kept.push_back(c);
  }
  // For an all-dot name such as "..." find_first_not_of gives npos, erase(0, npos) empties it, and
  // the next line answers nullopt.
  kept.erase(0, kept.find_first_not_of('.'));
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string numbered_file_name(std::string_view name, std::uint64_t counter) {
  // "a.tar.gz" with counter 2 gives "a.tar (2).gz"; a name without a dot gives "a (2)".
  const auto dot = name.rfind('.');
  const auto stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const auto extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return fmt::format("{} ({}){}", stem, counter, extension);
}

std::expected<std::filesystem::path, std::string> export_into(const std::filesystem::path& folder,
                                                              const std::string& name,
                                                              std::string_view contents) {
  // Each candidate is created exclusively: a name is taken only by creating it.
  // An export is the user's file: it gets the user's usual mode.
  const mode_t mode = 0666 & ~user_umask();
  auto attempt = [&](const std::filesystem::path& path) -> std::expected<bool, std::string> {
    auto written = write_new_file(path, contents, mode);
    if (!written) return std::unexpected(fmt::format("Could not save {}: {}", shorten_text(path.string()), written.error()));
    // True only when this call created the file; any other outcome counts the name as taken, and
    // the loop moves on to the next one.
    return *written == NewFile::Written;
  };
  // Counter 1 is the plain name, so the numbered tries run from "(2)" to "(999)". A write error
  // ends the search at once.
  for (std::uint64_t counter = 1; counter <= 999; ++counter) {
    const auto path = folder / (counter == 1 ? name : numbered_file_name(name, counter));
    auto done = attempt(path);
    if (!done) return std::unexpected(done.error());
    if (*done) return path;
  }
  // After 999 taken names, one last try is numbered by the milliseconds since the epoch, clamped
  // at 0. If that name is taken too, the export is refused.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const auto path = folder / numbered_file_name(name, static_cast<std::uint64_t>(millis));
  auto done = attempt(path);
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::unexpected(fmt::format("Could not save {}: File exists", shorten_text(path.string())));
  return path;
}

CommandResult export_file(const CommandCall& call, Services& services) {
  Args args(call.name, call.args);
  const auto proposed = args.get<std::string>("fileName");
  const auto contents = args.get<std::string>("contents");
  const auto name = clean_file_name(proposed);
  if (!name) return fail("Invalid file name.");
  auto downloads = services.paths().downloads_dir();
  if (!downloads) return fail(downloads.error());
  // A fresh account may have no Downloads folder yet; the desktop would make one.
  if (auto made = create_user_folders(*downloads); !made) return fail("Could not save " + made.error());
  auto written = export_into(*downloads, *name, contents);
  if (!written) return fail(written.error());
  return ok(written->string());
}

}  // namespace fq
