#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "platform/command.hpp"

namespace fq {

// The page URL for a help or legal page path, or "not a docs page: {path}".
std::expected<std::string, std::string> help_page_url(std::string_view site_base_url,
                                                      std::string_view path);

void register_shell_commands(CommandTable& table);

}  // namespace fq
