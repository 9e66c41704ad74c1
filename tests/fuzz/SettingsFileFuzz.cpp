// The launcher's settings file as a user or a script may write it: any bytes must apply, or fail
// with a std::runtime_error, never a crash, a hang or unbounded memory; what applies prints.
#include "app/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LauncherOptions options;
    try {
        SettingsFile::Apply(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", options);
        (void)SettingsFile::Print(options);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
