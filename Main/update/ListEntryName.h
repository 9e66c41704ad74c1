// Whether a content path can be published in a file list and come back as itself: the launcher
// splits a list at LF and its lines at "|", trims white space from each field, drops "." and
// empty segments, refuses what ContentPath refuses, and sends "%" as written, so a server reads
// it as an escape. The packer refuses every path this finds fault with; the check reads the name
// through the launcher's own list reader and path rules, so the two cannot drift apart.
// Thread rule: pure functions, any thread. Lifetime: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class ListEntryName {
public:
    // Why `path` (relative, "/" between folders) cannot stand as a list entry's path field, or
    // nullopt when the launcher reads, stores and requests exactly this path.
    static std::optional<std::string> Problem(std::string_view path);
};
