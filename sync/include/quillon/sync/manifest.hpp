// The icon manifest: icon value to icon file, written as pretty JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillon/catalogue/expected.hpp"

namespace quillon::sync {

// Pairs in the order they were entered; the cache pass enters each key once.
using IconManifest = std::vector<std::pair<std::string, std::string>>;

// A JSON string: standard escapes, lower-case hex, "/" and non-ASCII as they are.
std::string json_string(std::string_view text);
// "{}" when empty; else one pair a line, two-blank indent, no final line feed.
std::string manifest_text(const IconManifest& manifest);
// The temporary file beside the manifest ("manifest.tmp").
std::string temporary_manifest_path(std::string_view path);
// Writes the text to the temporary file and renames it onto path. The error is
// the operating system's message; the temporary file then stays.
Expected<std::monostate, std::string> write_manifest(const IconManifest& manifest, const std::string& path);

}  // namespace quillon::sync
