// The sample game logic built the way a studio builds its own: configured and compiled outside
// the launcher's tree against an installed module kit (find_package(MirtoLauncher) from a prefix).
// Shared by the tests of `cmake --install` and of the Debian packages.
// Thread rule: one test thread. Lifetime: free functions; what they make stays in the given folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ModuleKitTools {
    std::string cmake;     // the CMake that built the launcher
    std::string generator; // its generator
    std::string sourceDir; // the launcher's source tree (examples/hotfix is built)
};

// Runs a command to its end (bounded); false, with a test failure naming the command and showing
// its output from log, when it fails.
bool RunStep(const std::vector<std::string>& args, const std::filesystem::path& log, double seconds = 300);

// Builds examples/hotfix in buildDir against the kit installed under prefix; the module's path, or
// empty after a test failure naming the step that failed. Logs go into logDir.
std::filesystem::path BuildSampleModule(const ModuleKitTools& tools, const std::filesystem::path& prefix,
                                        const std::filesystem::path& buildDir, const std::filesystem::path& logDir);

} // namespace testsupport
