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
    // Why a file list's name (a module's or one the game logic asks for) must not be requested
    // under the content base URL: what Problem refuses, or longer than the update settings' path
    // cap; nullopt when it may.
    static std::optional<std::string> ListNameProblem(std::string_view name);
    // The list entry's path in its local form: "." and empty segments dropped ("./a", "a//b"), or
    // nullopt with the reason in why when it must not be used (absolute, "..", NUL, backslash, a
    // drive, a trailing "/", longer than the path or segment caps of the update settings).
    static std::optional<std::string> Normalise(std::string_view path, std::string& why);
    // The path as it may stand in a URL: only bytes that cannot stand in a URL path are
    // percent-encoded (space, controls, non-ASCII and " # < > ? \ ^ ` { | }); "%" stays as
    // written, so names that a list carries already escaped keep working.
    static std::string EncodeUrlPath(std::string_view path);
    // True when target lies inside folder (both absolute; no symbolic links are resolved).
    static bool IsInside(std::string_view folder, std::string_view target);
};
