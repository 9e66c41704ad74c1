// Checks and URL forms of content paths that come from file lists and archives: outside input
// that decides where files are written and deleted, and which URL is fetched.
// Thread rule: pure functions. Lifetime: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class ContentPath {
public:
    // Why the relative path must not be used (absolute, a ".." or empty segment, a backslash, a
    // NUL, a "." segment), or nullopt when it is safe to join under the data folder.
    static std::optional<std::string> Problem(std::string_view path);
    // Percent-encodes each "/"-separated segment (all but unreserved characters), keeping "/".
    static std::string EncodeUrlPath(std::string_view path);
    // True when target lies inside folder (both absolute; no symbolic links are resolved).
    static bool IsInside(std::string_view folder, std::string_view target);
};
