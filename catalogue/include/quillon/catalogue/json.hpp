// JSON string writing shared by the history and the manifest: the standard
// short escapes, other control characters as \u00xx in lower-case hex, and
// everything else (the solidus and non-ASCII included) as it stands.
#pragma once

#include <string>
#include <string_view>

namespace quillon::catalogue {

void append_json_string(std::string& out, std::string_view s);

}  // namespace quillon::catalogue
