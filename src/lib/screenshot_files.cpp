/*
 * Serves the page's three screenshot commands: save writes a new image under
 * screenshots/<year>/<month>, delete removes one file, and erase removes the whole folder. Paths
 * from the page pass clean_screenshot_path before use. Files are created and removed through
 * descriptors with O_NOFOLLOW, so no link is followed. Each command first checks the page's
 * journal is current. A save checks again after writing and takes its file back when refused, so a
 * journal replacement neither loses a row's file nor keeps a stray one.
 */
#include "lib/screenshot_files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <vector>

#include "db/journal_ids.hpp"
#include "db/migrations.hpp"
#include "platform/path_names.hpp"
#include "platform/services.hpp"
#include "platform/sql/registry.hpp"
#include "platform/utf8_text.hpp"

namespace fq {

namespace fs = std::filesystem;

namespace {

// Only tabs and printable ASCII pass; any other byte, UTF-8 included, fails the header.
bool visible_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

std::optional<std::string> header(const CommandCall& call, const char* name) {
  auto it = call.headers.find(name);  // the hosts hand header names over lower-cased
  if (it == call.headers.end()) return std::nullopt;
  return it->second;
}

// Builds the decimal digits from the lowest up, because std::to_string has no 128-bit overload.
std::string unsigned128(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

// Creates the file exclusively, never through a link; on a clash the next
// nanosecond's name is taken so no other row's file is ever replaced. A
// failure answers its errno.
std::expected<std::string, int> write_new_file(const fs::path& folder, const std::string& month,
                                               unsigned __int128 nanos, const std::string& ext,
                                               std::string_view bytes) {
  // Tries up to 1000 names, each one nanosecond later: a clash at …123 tries …124. After 1000
  // clashes, EEXIST is answered.
  for (int attempt = 0; attempt < 1000; ++attempt, ++nanos) {
    std::string relative = fmt::format("{}/{}.{}", month, unsigned128(nanos), ext);
    fs::path file = folder / relative;
    // O_EXCL fails on any existing name so nothing is replaced, O_NOFOLLOW refuses a link as the
    // last part, and 0600 keeps the file to its owner.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      // An interrupted write is retried, and a short write advances and writes the rest.
      if (n < 0 && errno == EINTR) continue;
      // A failed write would leave a partial file, so it is unlinked. errno is saved first because
      // close and unlink may change it.
      if (n < 0) {
        int error = errno;
        ::close(fd);
        ::unlink(file.c_str());
        return std::unexpected(error);
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(errno);
    return relative;
  }
  return std::unexpected(EEXIST);
}

// The checks run in the header's order: raw body, current journal, declared type, content type,
// month. The stored extension comes from the bytes, so a declared jpg carrying PNG bytes is saved
// as .png.
CommandResult save_screenshot(const CommandCall& call, Services& services) {
  if (!call.raw_body) return fail("expected raw image bytes");
  if (auto current = check_page_journal(call, services); !current) return std::unexpected(current.error());
  if (auto declared = declared_image_type(header(call, "x-ext")); !declared) return fail(declared.error());
  auto ext = content_extension(call.body);
  if (!ext) return fail(ext.error());
  auto month = month_folder(header(call, "x-month"));
  if (!month) return fail(month.error());

  // The file name is nanoseconds since the epoch; a negative count could not become the unsigned
  // name.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("the system clock is before the Unix epoch");
  const auto nanos = static_cast<unsigned __int128>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());

  auto folder = screenshot_path(services.paths(), *month);
  if (!folder) return fail(folder.error());
  // folder is screenshots/YYYY/MM, so two parents up is the screenshots folder that write_new_file
  // joins with "YYYY/MM/name".
  const fs::path screenshots = folder->parent_path().parent_path();
  std::expected<std::string, int> relative;
  // An erase removes the folders it emptied: one may go between its
  // creation here and the file's.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(os_error_text(ec.value()));
    relative = write_new_file(screenshots, *month, nanos, *ext, call.body);
    // Only ENOENT, a folder removed by an erase in between, retries; success and any other error
    // stop the loop.
    if (relative || relative.error() != ENOENT) break;
  }
  if (!relative) return fail(os_error_text(relative.error()));
  // Checked again once the file is there: a replacement that began meanwhile
  // either lists it with the journal it takes, or refuses it here. One still
  // under way is waited out, and the call saves its file anew after it.
  auto take_back = [&] {
    // Removal errors are ignored: the call already answers the refusal or rethrows.
    if (auto clean = clean_screenshot_path(*relative)) (void)remove_screenshot_file(screenshots, *clean);
  };
  std::expected<void, OrderedJson> current;
  try {
    current = check_page_journal(call, services);
  } catch (const RunAgainWhen&) {
    take_back();
    throw;
  }
  if (!current) {
    take_back();
    return std::unexpected(current.error());
  }
  // Answers the relative path, shaped "YYYY/MM/<nanoseconds>.<ext>".
  return OrderedJson(*relative);
}

// Whether a row of the journal names the file (as the page wrote its path).
std::expected<bool, std::string> named_by_a_row(Services& services, const std::string& relative,
                                                const fs::path& clean) {
  // Without a registry or a journal database, no row can name the file.
  const auto* registry = services.state().try_get<sql::DatabaseRegistry>();
  if (registry == nullptr) return false;
  auto reader = registry->read();
  auto pool = reader.find(kJournalDb);
  if (!pool) return false;
  auto connection = pool->acquire();
  if (!connection) return std::unexpected(connection.error());
  const std::string generic = clean.generic_string();
  // Matches both spellings, as sent and cleaned, so a row holding "ab//cd/x.png" or "ab/cd/x.png"
  // is found either way.
  const sql::Value values[] = {relative, generic};
  bool named = false;
  auto read = (*connection)->query("SELECT 1 FROM screenshots WHERE file_path IN ($1, $2) LIMIT 1", values,
                                   [&](const sql::Row&) { named = true; });
  if (!read) return std::unexpected(read.error());
  return named;
}

CommandResult delete_screenshot(const CommandCall& call, Services& services) {
  auto relative = Args(call.name, call.args).get<std::string>("path");
  auto file = screenshot_path(services.paths(), relative);
  if (!file) return fail(file.error());
  // A page whose journal was replaced may still take away the file it saved
  // for a row that was then refused; a file the journal's rows name stays.
  if (auto current = check_page_journal(call, services); !current) {
    // screenshot_path succeeded above, so clean_screenshot_path holds a value here.
    auto named = named_by_a_row(services, relative, *clean_screenshot_path(relative));
    if (!named) return fail(named.error());
    // A named file stays and the journal's refusal is answered; an unnamed one is removed despite
    // the stale journal.
    if (*named) return std::unexpected(current.error());
  }
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const fs::path screenshots = *data_dir / "screenshots";
  // Made relative to the screenshots folder so remove_screenshot_file can walk it part by part
  // from a descriptor.
  if (int error = remove_screenshot_file(screenshots, file->lexically_relative(screenshots)))
    return fail(os_error_text(error));
  return ok();
}

CommandResult erase_screenshot_files(const CommandCall& call, Services& services) {
  if (auto current = check_page_journal(call, services); !current) return std::unexpected(current.error());
  auto data_dir = services.paths().app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const fs::path folder = *data_dir / "screenshots";
  std::error_code ec;
  // remove_all does not follow links inside the folder; a missing folder is success.
  fs::remove_all(folder, ec);
  if (ec) return fail(fmt::format("Could not delete {}: {}", folder.string(), ec.message()));
  return ok();
}

}  // namespace

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Example: "ab/./cd//e.png" becomes ab/cd/e.png, while "./e.png", "a/../b" and "/a" give none.
std::optional<fs::path> clean_screenshot_path(std::string_view relative) {
  if (relative.empty() || relative.size() > kMaxPathBytes || relative.front() == '/') return std::nullopt;
  fs::path clean;
  // Split by hand: every part must be checked as the bytes it holds.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") {
      if (clean.empty()) return std::nullopt;  // a leading "." part
      continue;                                // inner "." and doubled "/" collapse away
    }
    if (!is_plain_name(part)) return std::nullopt;
    clean /= part;
  }
  if (clean.empty()) return std::nullopt;
  return clean;
}

std::expected<fs::path, std::string> screenshot_path(const PathResolver& paths, std::string_view relative) {
  auto clean = clean_screenshot_path(relative);
  if (!clean) return std::unexpected(fmt::format("invalid screenshot path: {}", shorten_text(relative)));
  auto data_dir = paths.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  return *data_dir / "screenshots" / *clean;
}

// Opens one folder part at a time with openat and O_NOFOLLOW, closing each parent once its child
// is open. It unlinks the last part with flags 0, which refuses a directory. A missing folder at
// any step counts as done.
int remove_screenshot_file(const fs::path& screenshots, const fs::path& clean_relative) {
  int dir = ::open(screenshots.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT ? 0 : errno;
  std::vector<std::string> parts;
  for (const auto& part : clean_relative) parts.push_back(part.string());
  // Callers hand over checked paths; a name the system calls would read
  // differently must still never reach them.
  if (parts.empty() || !std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return is_plain_name(p); })) {
    ::close(dir);
    return parts.empty() ? 0 : EINVAL;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir, parts[i].c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close can overwrite errno.
    int error = errno;
    ::close(dir);
    if (next < 0) return error == ENOENT ? 0 : error;
    dir = next;
  }
  int rc = ::unlinkat(dir, parts.back().c_str(), 0);
  int error = errno;
  ::close(dir);
  return rc != 0 && error != ENOENT ? error : 0;
}

std::expected<std::string, std::string> declared_image_type(const std::optional<std::string>& x_ext) {
  // A missing or non-printable header defaults to png. The value is lower-cased, so "JPEG" passes
  // as "jpeg".
  std::string value = x_ext && visible_ascii(*x_ext) ? *x_ext : "png";
  for (auto& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The declared type is only vetted here; the saved extension comes from content_extension.
  if (value == "png" || value == "jpg" || value == "jpeg") return value;
  return std::unexpected("unsupported image type: " + shorten_text(value));
}

std::expected<std::string, std::string> content_extension(std::string_view bytes) {
  static constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);
  // The eight-byte PNG signature gives png and the three JPEG start bytes give jpg; anything else
  // is refused.
  if (bytes.size() >= 8 && bytes.starts_with(png_signature)) return std::string("png");
  if (bytes.size() >= 3 && bytes.starts_with(std::string_view("\xFF\xD8\xFF", 3))) return std::string("jpg");
  return std::unexpected(std::string("not a PNG or JPEG image"));
}

std::expected<std::string, std::string> month_folder(const std::optional<std::string>& x_month) {
  if (!x_month || !visible_ascii(*x_month)) return std::unexpected(std::string("missing x-month header"));
  const std::string& v = *x_month;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Exactly seven bytes: four digits, a "/" and two digits, which become the two folder levels.
  bool valid = v.size() == 7 && digit(v[0]) && digit(v[1]) && digit(v[2]) && digit(v[3]) &&
               v[4] == '/' && digit(v[5]) && digit(v[6]);
  if (!valid) return std::unexpected("invalid x-month header: " + shorten_text(v));
  return v;
}

void register_screenshot_commands(CommandTable& table) {
  table.add("save_screenshot", CommandMode::Sync, save_screenshot);
  table.add("delete_screenshot", CommandMode::Sync, delete_screenshot);
  table.add("erase_screenshot_files", CommandMode::Sync, erase_screenshot_files);
}

}  // namespace fq
