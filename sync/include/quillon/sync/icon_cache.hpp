// Resolving one desktop entry's icon value to an icon file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillon/sync/http_agent.hpp"

namespace quillon::sync {

inline constexpr std::string_view FALLBACK_ICON = "application-x-executable";

// An existing absolute path, the themes, an earlier download, a Flathub
// download (for an application id), then the fallback icon; first found wins.
std::optional<std::string> resolve_icon(std::string_view icon, std::string_view desktop_id,
                                        std::string_view theme, const std::string& icon_folder,
                                        HttpAgent& agent);

}  // namespace quillon::sync
