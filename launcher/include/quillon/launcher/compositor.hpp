// The Hyprland compositor's active workspace, asked over its request socket.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::launcher {

inline constexpr std::string_view WORKSPACE_REQUEST = "j/activeworkspace";
// Connect, write and read together; a compositor that never answers must not
// hold the launcher's start-up.
inline constexpr std::chrono::milliseconds COMPOSITOR_TIMEOUT{1000};

// "{XDG_RUNTIME_DIR}/hypr/{HYPRLAND_INSTANCE_SIGNATURE}/.socket.sock", put
// together as text; none when either is unset or not valid UTF-8.
std::optional<std::string> compositor_socket_path();

// The string member "name" of the reply's one JSON object, or the empty text.
std::string workspace_name_from_reply(std::string_view reply);

// The active workspace's name, or the empty text on any failure.
std::string active_workspace_name();

}  // namespace quillon::launcher
