/*
 * Parses dotted versions, checks download links and release dates, and decides from an update
 * manifest whether a newer release exists for one platform. decide_update first reads the body
 * while tracking repeated keys, and refuses duplicates of the required ones. It then checks the
 * shape of every release before it looks up the one platform, so a malformed entry for another
 * platform still fails the check. Only then are versions compared, and the link and date are
 * checked only for a release that is newer.
 */
#include "updates/release.hpp"

#include <charconv>

#include "platform/json_strict.hpp"

namespace fq {

namespace {

// The second prefix that is_download_link accepts, besides the site's own downloads folder.
constexpr std::string_view kStorePages = "https://apps.microsoft.com/";

// Trims Unicode white space (the ASCII and the common multi-byte spaces).
std::string_view trim_space(std::string_view text) {
  static constexpr std::string_view multi[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // Each pass takes one ASCII space byte or one listed sequence off the chosen end. It repeats
  // until a pass removes nothing, so a mixed run of spaces goes entirely.
  auto strip = [&](bool front) {
    for (bool changed = true; changed && !text.empty();) {
      changed = false;
      char c = front ? text.front() : text.back();
      // Space and the control bytes from tab through carriage return (0x09 to 0x0D).
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        front ? text.remove_prefix(1) : text.remove_suffix(1);
        changed = true;
        continue;
      }
      for (auto space : multi) {
        if (front ? text.starts_with(space) : text.ends_with(space)) {
          front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
          changed = true;
          break;
        }
      }
    }
  };
  strip(true);
  strip(false);
  return text;
}

// Only digits are allowed, so a sign, a space or an empty part is refused. from_chars then refuses
// values past 2^64 − 1. Leading zeros are allowed: "007" gives 7.
std::optional<std::uint64_t> number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  for (char c : part)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
  return value;
}

bool release_date(std::string_view date) {
  auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
      if (date[i] < '0' || date[i] > '9') return false;
    return true;
  };
  // The length test comes first, so digits never reads past the end. Only the shape is checked: a
  // month of 13 still passes.
  return date.size() == 10 && digits(0, 4) && date[4] == '-' && digits(5, 2) && date[7] == '-' &&
         digits(8, 2);
}

}  // namespace

std::optional<DottedVersion> parse_version(std::string_view text) {
  text = trim_space(text);
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    parts[i] = *value;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return DottedVersion{parts[0], parts[1], parts[2]};
}

bool is_download_link(std::string_view site_base_url, std::string_view url) {
  // Any byte outside printable ASCII (33 to 126) refuses the link, which takes in spaces and every
  // non-ASCII byte.
  for (unsigned char c : url)
    if (c < 33 || c > 126) return false;
  if (url.find("..") != std::string_view::npos || url.find('@') != std::string_view::npos)
    return false;
  const std::string prefix = std::string(site_base_url) + "/downloads/";
  return url.starts_with(prefix) || url.starts_with(kStorePages);
}

std::expected<UpdateInfo, std::string> decide_update(std::string_view manifest_body,
                                                     std::string_view platform,
                                                     std::string_view app_version,
                                                     std::string_view site_base_url) {
  // Only the required keys may not repeat: `platforms`, and a release's
  // version, date and url. Any other repeated key is ignored (the last wins).
  auto document = read_json_document(manifest_body);
  std::expected<Json, std::string> manifest = [&]() -> std::expected<Json, std::string> {
    if (!document) return std::unexpected(document.error().message);
    for (const std::string& pointer : document->repeated_keys) {
      std::vector<std::string_view> tokens;
      // Splits a pointer such as "/platforms/x/url" into platforms, x and url, skipping the
      // leading slash first.
      for (std::string_view rest = std::string_view(pointer).substr(1);;) {
        const auto slash = rest.find('/');
        tokens.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
      // Either the top-level platforms key, or version, date or url directly inside one release.
      const bool required = (tokens.size() == 1 && tokens[0] == "platforms") ||
                            (tokens.size() == 3 && tokens[0] == "platforms" &&
                             (tokens[2] == "version" || tokens[2] == "date" || tokens[2] == "url"));
      if (required) return std::unexpected("duplicate field `" + json_pointer_last_token(pointer) + "`");
    }
    return std::move(document->value);
  }();
  if (!manifest) return std::unexpected("error decoding response body: " + manifest.error());
  // The manifest's shape: every release must carry text version, date and url.
  auto shape_error = [&]() -> std::optional<std::string> {
    if (!manifest->is_object()) return "error decoding response body: expected an object";
    auto platforms = manifest->find("platforms");
    if (platforms == manifest->end()) return "error decoding response body: missing field `platforms`";
    if (!platforms->is_object()) return "error decoding response body: `platforms` is not an object";
    for (const auto& [key, release] : platforms->items()) {
      if (!release.is_object()) return "error decoding response body: release " + key + " is not an object";
      for (const char* field : {"version", "date", "url"}) {
        auto it = release.find(field);
        if (it == release.end())
          return "error decoding response body: missing field `" + std::string(field) + "`";
        if (!it->is_string())
          return "error decoding response body: `" + std::string(field) + "` is not a string";
      }
    }
    return std::nullopt;
  }();
  if (shape_error) return std::unexpected(*shape_error);

  const Json& platforms = (*manifest)["platforms"];
  auto release = platforms.find(platform);
  // A manifest without this platform means no update, not an error. The app version is not even
  // parsed in that case.
  if (release == platforms.end()) return UpdateInfo{};
  auto app = parse_version(app_version);
  if (!app) return std::unexpected(std::string("invalid app version"));
  const std::string version = (*release)["version"].get<std::string>();
  auto offered = parse_version(version);
  if (!offered) return std::unexpected(std::string("invalid version in the update manifest"));
  // The defaulted <=> compares major, then minor, then patch as numbers: 1.10.0 is newer than
  // 1.9.9. An equal version is no update.
  if (*offered <= *app) return UpdateInfo{};
  const std::string date = (*release)["date"].get<std::string>();
  const std::string url = (*release)["url"].get<std::string>();
  // The link and the date share one error text, and both are checked only for a newer release.
  if (!is_download_link(site_base_url, url) || !release_date(date))
    return std::unexpected(std::string("invalid link in the update manifest"));
  // The version is answered trimmed; the date and url are answered as the manifest has them.
  return UpdateInfo{std::string(trim_space(version)), date, url};
}

OrderedJson to_json(const UpdateInfo& info) {
  OrderedJson out = OrderedJson::object();
  // A missing field becomes JSON null, so all three keys are always present.
  auto text = [](const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
  out["latest"] = text(info.latest);
  out["date"] = text(info.date);
  out["url"] = text(info.url);
  return out;
}

}  // namespace fq
