/*
 * Keeps the subcommand list, filled by Add and handed out by All as a sorted copy.
 */
#include "tools/pack/PackCommand.h"

#include <algorithm>

namespace {

// Built on first call, so registrations from other files' static initialisers work in any order.
std::vector<PackCommandInfo>& Entries() {
    static std::vector<PackCommandInfo> entries;
    return entries;
}

} // namespace

bool PackCommandRegistry::Add(PackCommandInfo info) {
    Entries().push_back(std::move(info));
    return true;
}

std::vector<PackCommandInfo> PackCommandRegistry::All() {
    std::vector<PackCommandInfo> all = Entries();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return all;
}
