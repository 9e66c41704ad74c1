// The Debian package as a distributor builds it: `cpack -G DEB` of this build into a scratch
// folder, then the package read back with dpkg-deb: the three programs, the module kit's headers
// and CMake package config, and the library dependencies dpkg-shlibdeps filled in.
#include "LauncherHarness.h"

#include "support/ChildProcess.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::LauncherHarness;

namespace {

// The program's full path from PATH, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Runs a command to its end; its output, or a failure naming the command and showing the output.
std::string Output(const std::vector<std::string>& args, const fs::path& log, double seconds = 600) {
    const auto status = ChildProcess::Run(args, seconds, log.string());
    const std::string text = fs::exists(log) ? LauncherHarness::ReadFile(log) : std::string();
    EXPECT_EQ(status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ":\n" << text;
    return text;
}

bool HasLineEndingWith(const std::string& text, const std::string& end) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return true;
    return false;
}

} // namespace

TEST(DebianPackage, CpackBuildsAPackageWithTheProgramsTheModuleKitAndItsDependencies) {
    const std::string cpack = MIRTO_CPACK_COMMAND;
    const std::string dpkgDeb = FindProgram("dpkg-deb");
    const std::string shlibdeps = FindProgram("dpkg-shlibdeps");
    if (cpack.empty() || ::access(cpack.c_str(), X_OK) != 0 || dpkgDeb.empty() || shlibdeps.empty())
        GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps is missing (cpack: \"" << cpack
                     << "\"; install the Debian packages cmake and dpkg-dev to run this test)";

    testsupport::ScratchDir dir;
    const fs::path out = dir / "package";
    Output({cpack, "-G", "DEB", "--config", std::string(MIRTO_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.string()},
           dir / "cpack.log");
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << "no .deb in " << out;

    const std::string contents = Output({dpkgDeb, "-c", deb.string()}, dir / "contents.log");
    for (const char* file :
         {"./usr/bin/mirto-launcher", "./usr/bin/mirto-pack", "./usr/bin/mirto-serve",
          "./usr/include/mirto/engine/hotcode/HotModuleApi.h", "./usr/include/mirto/Core/utils/Utils.h",
          "/cmake/MirtoLauncher/MirtoLauncherConfig.cmake", "/cmake/MirtoLauncher/MirtoLauncherConfigVersion.cmake"})
        EXPECT_TRUE(HasLineEndingWith(contents, file)) << file << " is not in the package:\n" << contents;

    const std::string fields = Output({dpkgDeb, "-f", deb.string(), "Package", "Depends"}, dir / "fields.log");
    EXPECT_NE(fields.find("Package: mirto-launcher"), std::string::npos) << fields;
    const size_t depends = fields.find("Depends: ");
    ASSERT_NE(depends, std::string::npos) << fields;
    const std::string list = fields.substr(depends + 9, fields.find('\n', depends) - depends - 9);
    EXPECT_NE(list.find("libc6"), std::string::npos) << list;
    EXPECT_NE(list.find("libcurl"), std::string::npos) << list;
}
