/*
 * Runs external build commands one at a time, turning a nonzero exit or a timeout into a gtest
 * failure that quotes the command's log, and uses this to configure and compile the sample module,
 * stopping at the first step that fails.
 */
#include "ModuleKitBuild.h"

#include "ChildProcess.h"
#include "LauncherHarness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

bool RunStep(const std::vector<std::string>& args, const fs::path& log, double seconds) {
    const auto status = ChildProcess::Run(args, seconds, log.string());
    // A timeout leaves status empty, and an empty optional never equals 0, so it falls through to
    // the failure below.
    if (status == 0) return true;
    ADD_FAILURE() << args[0] << " " << (args.size() > 1 ? args[1] : "") << " ended with "
                  << (status ? std::to_string(*status) : std::string("a timeout")) << ":\n"
                  << (fs::exists(log) ? LauncherHarness::ReadFile(log) : std::string("(no output)"));
    return false;
}

fs::path BuildSampleModule(const ModuleKitTools& tools, const fs::path& prefix, const fs::path& buildDir,
                           const fs::path& logDir) {
    if (!RunStep({tools.cmake, "-S", tools.sourceDir + "/examples/hotfix", "-B", buildDir.string(), "-G",
                  tools.generator, "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_BUILD_TYPE=Release"},
                 logDir / "module-configure.log"))
        return {};
    if (!RunStep({tools.cmake, "--build", buildDir.string()}, logDir / "module-build.log")) return {};
    const fs::path module = buildDir / "hotfix.so";
    // A build can exit with 0 without producing this file name, so the path is checked before a
    // caller gets it.
    if (!fs::exists(module)) {
        ADD_FAILURE() << "the module build made no " << module;
        return {};
    }
    return module;
}

} // namespace testsupport
