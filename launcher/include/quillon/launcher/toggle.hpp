// The single-instance toggle: starting the launcher while one is open closes
// the open one. The open launcher is found through its pid file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::launcher {

inline constexpr const char* PID_FILE_NAME = "quillon.pid";
// The name the kernel gives the launcher's process ("/proc/{pid}/comm").
inline constexpr const char* PROGRAM_NAME = "quillon";

// "quillon.pid" in XDG_RUNTIME_DIR when that is set and valid UTF-8 (even
// empty, which gives a relative path), else in "/tmp". Computed anew per call.
std::string pid_file_path();

// The pid a pid file's content names: trimmed, an optional "+", then decimal
// digits that fit in 32 bits. Anything else is no pid.
std::optional<uint32_t> parse_pid(std::string_view content);

// The pid the file at path names, or none. Only a regular file owned by the
// current user counts: the folder may be "/tmp", shared with other users.
std::optional<uint32_t> read_pid_file(const std::string& path);

// When the pid file names a running process called "quillon" other than this
// one, runs `kill` on it and returns true (whatever kill did); else false.
bool stop_running_instance(const std::string& path);

// Writes the own pid in decimal, nothing else; failures are ignored.
void write_pid_file(const std::string& path);

}  // namespace quillon::launcher
