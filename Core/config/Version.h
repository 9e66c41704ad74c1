// The version record "version.txt" found in the packaged content, the data folder and on the
// content server; comparing its generations drives the whole update flow.
// Thread rule: plain value; reading it touches nothing shared. Lifetime: owned by its holder.
#pragma once

#include "Core/config/MoudleVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Version {
public:
    Version();

    int32_t largeVersion = 0;
    int32_t zipVersion = 0;
    int32_t smallVersion = 0;
    // Empty for a new record; disengaged when the text gave "moudleList": null.
    std::optional<std::vector<MoudleVersion>> moudleList;

    // Reads the record's JSON text. Keys match by exact case; unknown keys are skipped at any
    // depth and missing ones keep the start values. Empty (or blank) text yields no record,
    // as the callers expect of an empty file. Throws std::runtime_error naming the key for a
    // number that is not an integer within 32 bits, a "gameName" that is not a string or a
    // "moudleList" that is neither an array of objects nor null; and for text that is not a JSON
    // object at all.
    static std::optional<Version> FromJson(std::string_view text);
    // FromJson of the file's bytes; throws std::runtime_error naming the file when unreadable.
    static std::optional<Version> ReadFile(const std::string& path);

    bool operator==(const Version&) const = default;
};
