// The file a GET or HEAD names, read from the request target exactly as the client sent it: the
// query goes, each escape is decoded once, "." and empty segments are dropped and a path ending
// in "/" names the folder's "index.html". A target that could name anything but one path below
// the served folder is refused: a NUL or any other control character, a backslash, a ".."
// segment, a malformed escape, or no leading "/".
// Thread rule: pure functions, any thread. Lifetime: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class RequestPath {
public:
    // The path relative to the served folder ("/" between folders, never empty), or nullopt with
    // the reason in why.
    static std::optional<std::string> Parse(std::string_view target, std::string& why);
};
