// One game module named in the version record; its name also names the module's file list
// ("<gameName>.txt") and its preference key.
// Thread rule: plain value, no sharing rules of its own. Lifetime: owned by its Version.
#pragma once

#include <string>

class MoudleVersion {
public:
    MoudleVersion() = default;

    std::string gameName;

    bool operator==(const MoudleVersion&) const = default;
};
