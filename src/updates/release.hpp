#pragma once
// The release checks shared by the update commands: dotted versions, download
// links, and the decision on an update manifest. Pure functions.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace fq {

struct DottedVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const DottedVersion&) const = default;
};

std::optional<DottedVersion> parse_version(std::string_view text);

bool is_download_link(std::string_view site_base_url, std::string_view url);

struct UpdateInfo {
  std::optional<std::string> latest, date, url;  // all set or all empty
};

// The answer for a manifest body: the offered release for `platform` when it
// is newer than `app_version`, or one of the update check's error texts.
std::expected<UpdateInfo, std::string> decide_update(std::string_view manifest_body,
                                                     std::string_view platform,
                                                     std::string_view app_version,
                                                     std::string_view site_base_url);

OrderedJson to_json(const UpdateInfo& info);

}  // namespace fq
