// The checks the launcher makes before any download, so that a mistake in the set-up ends the run
// at once with one line naming what to pass, instead of a flow that waits or retries: a content
// server address is given, a public key is configured (or unsigned code allowed), the packaged
// content is where the platform reads it, and the data folder can be created and written.
// Thread rule: main thread, after the settings are applied. Lifetime: static functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

class PreflightChecks {
public:
    // One line per failed check, in the order above; empty when all pass.
    static std::vector<std::string> Run();

    static std::optional<std::string> CheckServer();
    static std::optional<std::string> CheckCodeKey();
    static std::optional<std::string> CheckPackagedContent();
    static std::optional<std::string> CheckDataFolder();
};
