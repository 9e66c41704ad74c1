// The Debian packages as a distributor builds them: `cpack -G DEB` of this build into a scratch
// folder, the two packages (the launcher with its tools and kit, the display parts) read back with
// dpkg-deb and unpacked into a scratch root, where the launcher runs headless against the
// package's development server and starts a module built against the package's kit.
#include "LauncherHarness.h"

#include "support/ModuleKitBuild.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::LauncherHarness;

namespace {

// The program's full path from PATH, or empty.
std::string FindProgram(const std::string& name) {
    // An unset PATH falls back to the two usual folders. The search stops at the first folder
    // holding an executable of that name, as a shell's would, and the empty string for "not found"
    // is what the test checks to decide whether to skip.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // A shell reads an empty PATH entry as the current folder; here it is passed over, so a
        // program lying in the working directory is not picked up.
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Runs a command to its end; its output, or a test failure naming the command and showing the output.
std::string Output(const std::vector<std::string>& args, const fs::path& log, double seconds = 600) {
    fs::remove(log); // the runner appends
    testsupport::RunStep(args, log, seconds);
    return fs::exists(log) ? LauncherHarness::ReadFile(log) : std::string();
}

// A line of `dpkg-deb -c` puts mode, owner, size and time before the path, so comparing line ends
// finds a file without parsing the columns. It also lets a caller leave out leading folders:
// "/cmake/MirtoLauncher/MirtoLauncherConfig.cmake" matches under whichever library folder it was
// installed to.
bool HasLineEndingWith(const std::string& text, const std::string& end) {
    std::stringstream lines(text);
    std::string line;
    // The length test must come first: on a line shorter than the ending the subtraction would
    // wrap round and compare would throw.
    while (std::getline(lines, line))
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return true;
    return false;
}

// The value of one control field ("Depends") of a package.
std::string Field(const std::string& dpkgDeb, const fs::path& deb, const std::string& name, const fs::path& log) {
    const std::string text = Output({dpkgDeb, "-f", deb.string(), name}, log);
    std::string value = text.substr(0, text.find('\n'));
    // Asked for a single field, dpkg-deb prints the bare value; a leading "Depends: " is cut off
    // only if it is there, so either form gives the same result.
    if (value.rfind(name + ": ", 0) == 0) value = value.substr(name.size() + 2);
    return value;
}

// The package names of a Depends field ("a (>= 1), b | c" gives a, b and c).
std::set<std::string> PackageNames(const std::string& depends) {
    std::set<std::string> names;
    std::string name;
    bool inVersion = false;
    // The added comma ends the last name, which would otherwise never be inserted. For "a (>= 1),
    // b | c" the space after a stores it, everything from "(" to ")" is skipped, and b and c are
    // stored at the space and at the added comma. Both sides of an alternative count as names.
    for (char c : depends + ",") {
        if (c == '(') inVersion = true;
        // This sits between the two bracket tests on purpose: the flag is already set at "(" and
        // still set at ")", so neither bracket gets into a name.
        if (!inVersion && c != ',' && c != '|' && c != ' ') name += c;
        if (c == ')') inVersion = false;
        if ((c == ',' || c == '|' || c == ' ') && !name.empty()) {
            names.insert(name);
            name.clear();
        }
    }
    return names;
}

// The packages that own the files, as dpkg-query -S names them; a file no package owns is a failure.
std::set<std::string> OwningPackages(const std::vector<std::string>& files, const fs::path& dir) {
    // The command is run directly rather than through Output, which would turn the non-zero exit
    // for an unknown file into a failure that does not say which header is to blame.
    std::vector<std::string> args{FindProgram("dpkg-query"), "-S"};
    args.insert(args.end(), files.begin(), files.end());
    const fs::path log = dir / "owners.log";
    fs::remove(log);
    testsupport::ChildProcess::Run(args, 120, log.string()); // exits 1 when one is unknown: read below
    std::set<std::string> packages, owned;
    std::stringstream lines(LauncherHarness::ReadFile(log));
    std::string line;
    while (std::getline(lines, line)) {
        // A line reads "libc6-dev:amd64: /usr/include/stdio.h", with several owners separated by
        // commas. Searching for ": /" finds the end of the owners, since the colon before an
        // architecture is followed by no space. Lines without it, such as the message about an
        // unknown file, are passed over.
        const size_t colon = line.find(": /");
        if (colon == std::string::npos) continue;
        std::stringstream names(line.substr(0, colon));
        std::string name;
        // Each owner loses its leading space and its architecture: " libc6:amd64" starts at 1 and
        // has its colon at 6, so five characters, "libc6", are kept. Without a colon the length is
        // huge and substr stops at the end of the name.
        while (std::getline(names, name, ','))
            packages.insert(name.substr(name.find_first_not_of(' '), name.find(':') - name.find_first_not_of(' ')));
        // Skipping two characters drops the colon and the space but keeps the path's leading
        // slash, so the entry can equal the path that was asked for.
        owned.insert(line.substr(colon + 2));
    }
    for (const std::string& file : files)
        EXPECT_TRUE(owned.count(file)) << "no package owns " << file << ", which the kit's headers include";
    return packages;
}

// Every file the kit's installed headers reach (the preprocessor's list), outside the kit itself.
std::vector<std::string> HeadersReachedOutside(const fs::path& include, const fs::path& dir) {
    // One source that includes every header lets a single preprocessor run list them all, along
    // with whatever they include in turn.
    std::ofstream all(dir / "all-headers.cpp");
    for (const auto& entry : fs::recursive_directory_iterator(include))
        if (entry.path().extension() == ".h") all << "#include \"" << entry.path().string() << "\"\n";
    // Closing writes out the buffered lines; the compiler started next would otherwise read a file
    // that may be incomplete.
    all.close();
    // -M, unlike -MM, also lists system headers, and those are the ones whose packages are wanted
    // here.
    const std::string deps =
        Output({MIRTO_CXX_COMPILER, "-std=c++20", "-M", "-I", include.string(), (dir / "all-headers.cpp").string()},
               dir / "headers.log");
    std::set<std::string> outside;
    std::stringstream words(deps);
    std::string word;
    // The output is a make rule, "all-headers.o: all-headers.cpp /usr/include/... \", so the
    // target, the source itself and the line continuations are dropped and the remaining words are
    // header paths.
    while (words >> word) {
        if (word == "\\" || word.back() == ':' || word.find("all-headers.cpp") != std::string::npos) continue;
        // The compiler may spell a path as /usr/lib/gcc/x/13/../../../../include/y.h. dpkg records
        // it as /usr/include/y.h, so the path is folded to that form before it is looked up; the
        // set then removes duplicates.
        const std::string path = fs::path(word).lexically_normal().string();
        if (path.rfind(include.string(), 0) != 0) outside.insert(path);
    }
    return {outside.begin(), outside.end()};
}

// The compiler's and the C library's own headers: every program has them, no package names them.
bool IsToolchainPackage(const std::string& package) {
    for (const char* prefix : {"libstdc++-", "libc6-dev", "linux-libc-dev", "libgcc-", "libclang-"})
        if (package.rfind(prefix, 0) == 0) return true;
    return false;
}

// The sections, notes and dynamic entries stay together as readelf's plain text, which the test
// searches for names. The build ID is empty when the file carries none.
struct Elf {
    std::string sections; // readelf -S -n -d
    std::string buildId;
};

Elf ReadElf(const std::string& readelf, const fs::path& file, const fs::path& log) {
    Elf elf;
    elf.sections = Output({readelf, "-S", "-n", "-d", "--wide", file.string()}, log);
    const size_t id = elf.sections.find("Build ID: ");
    // "Build ID: " is 10 characters long. If it is found at 20 and the line ends at 36, the ID is
    // the 36 - 20 - 10 = 6 characters from 30 on.
    if (id != std::string::npos) elf.buildId = elf.sections.substr(id + 10, elf.sections.find('\n', id) - id - 10);
    return elf;
}

} // namespace

TEST(DebianPackage, CpackMakesTheLauncherAndTheDisplayPartsStrippedWithTheirDebugFilesAndTheyRunUnpacked) {
    const std::string cpack = MIRTO_CPACK_COMMAND;
    const std::string dpkgDeb = FindProgram("dpkg-deb");
    const std::string readelf = FindProgram("readelf");
    if (cpack.empty() || ::access(cpack.c_str(), X_OK) != 0 || dpkgDeb.empty() ||
        FindProgram("dpkg-shlibdeps").empty() || FindProgram("dpkg-query").empty() || readelf.empty())
        GTEST_SKIP() << "cpack, dpkg-deb, dpkg-shlibdeps, dpkg-query or readelf is missing (cpack: \"" << cpack
                     << "\"; install the Debian packages cmake, dpkg-dev and binutils to run this test)";

    testsupport::ScratchDir dir;
    const fs::path out = dir / "package";
    Output({cpack, "-G", "DEB", "--config", std::string(MIRTO_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.string()},
           dir / "cpack.log");
    // The version and architecture are part of the exact file names looked for below. A new
    // version has to be changed here and in the "mirto-launcher (= 2.0.0)" dependency further
    // down.
    const std::string version = "2.0.0_amd64";
    const fs::path launcherDeb = out / ("mirto-launcher_" + version + ".deb");
    const fs::path displayDeb = out / ("mirto-launcher-display_" + version + ".deb");
    // Later steps unpack all four files, so a missing one ends the test here, with cpack's own log
    // as the explanation.
    for (const fs::path& package : {launcherDeb, displayDeb, out / ("mirto-launcher-dbgsym_" + version + ".ddeb"),
                                    out / ("mirto-launcher-display-dbgsym_" + version + ".ddeb")})
        ASSERT_TRUE(fs::exists(package)) << package << " was not made:\n"
                                         << LauncherHarness::ReadFile(dir / "cpack.log");

    {
        SCOPED_TRACE("what each package holds");
        const std::string launcher = Output({dpkgDeb, "-c", launcherDeb.string()}, dir / "launcher-contents.log");
        const std::string display = Output({dpkgDeb, "-c", displayDeb.string()}, dir / "display-contents.log");
        for (const char* file :
             {"./usr/bin/mirto-launcher", "./usr/bin/mirto-pack", "./usr/bin/mirto-serve",
              "./usr/include/mirto/engine/hotcode/HotModuleApi.h", "./usr/include/mirto/Core/utils/Utils.h",
              "/cmake/MirtoLauncher/MirtoLauncherConfig.cmake",
              "/cmake/MirtoLauncher/MirtoLauncherConfigVersion.cmake"})
            EXPECT_TRUE(HasLineEndingWith(launcher, file)) << file << " is not in the launcher's package:\n"
                                                           << launcher;
        for (const char* part : {"libengine_render.so", "libengine_window.so", "libengine_webkit.so"}) {
            EXPECT_TRUE(HasLineEndingWith(display, std::string("./usr/lib/mirto/") + part)) << part << ":\n" << display;
            EXPECT_EQ(launcher.find(part), std::string::npos) << part << " is in the launcher's package";
        }
        EXPECT_EQ(display.find("./usr/bin/"), std::string::npos) << display;
    }
    {
        SCOPED_TRACE("what each package depends on");
        const std::string launcher = Field(dpkgDeb, launcherDeb, "Depends", dir / "launcher-depends.log");
        const std::string display = Field(dpkgDeb, displayDeb, "Depends", dir / "display-depends.log");
        // libcurl and libcrypto are opened on first use, so dpkg-shlibdeps cannot see them.
        for (const char* needed : {"libc6", "libcurl4", "libssl3", "libsqlite3"})
            EXPECT_NE(launcher.find(needed), std::string::npos) << needed << " in " << launcher;
        for (const char* desktop :
             {"libgtk", "libwebkit", "libjavascriptcore", "libsdl", "libegl", "libgles", "libx11"})
            EXPECT_EQ(launcher.find(desktop), std::string::npos) << desktop << " in " << launcher;
        for (const char* needed : {"mirto-launcher (= 2.0.0)", "libwebkit2gtk-4.1", "libsdl2", "libegl"})
            EXPECT_NE(display.find(needed), std::string::npos) << needed << " in " << display;

        // Only the launcher's package is unpacked into this root, so the headers examined are
        // exactly those that someone installing the kit alone would get.
        const fs::path scratch = dir / "kit-root";
        Output({dpkgDeb, "-x", launcherDeb.string(), scratch.string()}, dir / "kit-unpack.log");
        const fs::path include = scratch / "usr/include/mirto";
        const std::set<std::string> depends = PackageNames(launcher);
        // The chain runs from the kit's headers to the outside files they include, to the packages
        // owning those files, each of which must be in Depends. Otherwise a module could fail to
        // compile on a machine that has only what the package pulls in.
        for (const std::string& package : OwningPackages(HeadersReachedOutside(include, dir.Path()), dir.Path())) {
            if (IsToolchainPackage(package)) continue;
            EXPECT_TRUE(depends.count(package)) << "the kit's headers include headers of " << package
                                                << ", which the package does not depend on: " << launcher;
        }
    }

    // The two packages share one root, as they would when installed together. The debug files get
    // a root of their own, so the checks on them cannot be met by something in the ordinary
    // packages.
    const fs::path root = dir / "root";
    const fs::path debugRoot = dir / "debug-root";
    Output({dpkgDeb, "-x", launcherDeb.string(), root.string()}, dir / "unpack-launcher.log");
    Output({dpkgDeb, "-x", displayDeb.string(), root.string()}, dir / "unpack-display.log");
    for (const char* dbgsym : {"mirto-launcher-dbgsym_", "mirto-launcher-display-dbgsym_"})
        Output({dpkgDeb, "-x", (out / (dbgsym + version + ".ddeb")).string(), debugRoot.string()},
               dir / "unpack-debug.log");
    for (const char* file :
         {"usr/bin/mirto-launcher", "usr/bin/mirto-pack", "usr/bin/mirto-serve", "usr/lib/mirto/libengine_render.so",
          "usr/lib/mirto/libengine_window.so", "usr/lib/mirto/libengine_webkit.so"}) {
        SCOPED_TRACE(file);
        const Elf elf = ReadElf(readelf, root / file, dir / "readelf.log");
        // The spaces on both sides make the search match a whole section name and not a longer one
        // that starts the same way.
        EXPECT_EQ(elf.sections.find(" .symtab "), std::string::npos) << "not stripped";
        EXPECT_EQ(elf.sections.find(" .debug_info "), std::string::npos) << "not stripped";
        EXPECT_NE(elf.sections.find(" .gnu_debuglink "), std::string::npos) << "names no debug file";
        // The first two digits of the ID name a folder and the rest the file: "ab12cd" is looked
        // for as .build-id/ab/12cd.debug. An ID of two characters or fewer would leave no file
        // name.
        ASSERT_GT(elf.buildId.size(), 2u) << elf.sections;
        const fs::path debug =
            debugRoot / "usr/lib/debug/.build-id" / elf.buildId.substr(0, 2) / (elf.buildId.substr(2) + ".debug");
        ASSERT_TRUE(fs::exists(debug)) << debug;
        // The symbols must have been moved and not just thrown away: the section that has to be
        // absent from the program has to be present in its debug file.
        EXPECT_NE(ReadElf(readelf, debug, dir / "readelf-debug.log").sections.find(" .symtab "), std::string::npos)
            << debug << " holds no symbols";
    }
    // What the launcher opens on first use, and the display's libraries, it must not link.
    const std::string needed = ReadElf(readelf, root / "usr/bin/mirto-launcher", dir / "readelf.log").sections;
    // readelf prints a direct dependency as "Shared library: [libcurl.so.4]". The text searched
    // for ends before the version, so it catches any version of the library.
    for (const char* library :
         {"libcurl", "libcrypto", "libssl", "libgtk", "libwebkit", "libSDL2", "libEGL", "libGLES"})
        EXPECT_EQ(needed.find(std::string("Shared library: [") + library), std::string::npos) << library;

    const fs::path module = testsupport::BuildSampleModule(
        {MIRTO_CMAKE_COMMAND, MIRTO_CMAKE_GENERATOR, MIRTO_SOURCE_DIR}, root / "usr", dir / "hotfix-build", dir.Path());
    ASSERT_FALSE(module.empty());
    // The launcher, packer and server all come from the unpacked root, not from the build tree, so
    // the run exercises the files a user would install.
    LauncherHarness harness({(root / "usr/bin/mirto-launcher").string(), (root / "usr/bin/mirto-pack").string(),
                             (root / "usr/bin/mirto-serve").string(), module.string()});
    testsupport::ContentSource content;
    content.main["config/game.json"] = "{}";
    harness.Publish(content, 1, -1, 1, false, true);
    // The content changes between the two calls, and the log line checked below must name version
    // 2, so a start from the first one does not pass.
    content.main["config/game.json"] = R"({"tables":3})";
    harness.Publish(content, 1, -1, 2, true, false);
    testsupport::DevServer server(harness.Tools().serve, harness.ServerRoot());
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60, {"--headless"}), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("HotFix: started with content version 2"), std::string::npos) << harness.LastLog();
    EXPECT_TRUE(harness.Mismatches("files.txt").empty());
}
