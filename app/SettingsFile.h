// The launcher's settings file: one JSON object whose keys are the long flag names without the
// dashes' prefix ("server", "data-root", "frame-rate", ...), plus "page-url", "device-info-url",
// "analytics-url" and "content-query". Read applies a file over the options; an unknown key, a
// key given twice, a wrong type, a text holding a NUL or a value out of range is an error naming
// the file and the key. Print writes the
// options in force in the same form, so its output can be read back.
// Thread rule: any thread, no shared state. Lifetime: static functions.
#pragma once

#include "app/LauncherOptions.h"

#include <cstddef>
#include <string>
#include <string_view>

class SettingsFile {
public:
    // Larger files are refused unread: settings are a few hundred bytes.
    static constexpr size_t MAX_BYTES = 64 * 1024;

    // Applies the text of the file called name over options; throws std::runtime_error.
    static void Apply(std::string_view text, const std::string& name, LauncherOptions& options);
    // Reads the file and applies it; throws std::runtime_error naming the path.
    static void Load(const std::string& path, LauncherOptions& options);
    // The options as a settings file (pretty-printed JSON, keys in a fixed order).
    static std::string Print(const LauncherOptions& options);
};
