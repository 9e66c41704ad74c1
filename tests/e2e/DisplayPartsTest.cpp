// The launcher's display parts (browser engine, window, renderer) are loaded only when used: a
// headless start maps none of their libraries and fits a small device's address space, a part
// that cannot be had falls back to the headless view with one warning naming its library, and a
// start whose memory runs out says so and ends with its own status, never on a signal.
#include "EndToEndFixture.h"
#include "FileWait.h"
#include "ScopedEnv.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace e2e;
using testsupport::DevServer;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true; // the sanitizers reserve terabytes of shadow: no address-space limit fits
#else
constexpr bool SANITIZED = false;
#endif

constexpr int SIGNALLED = 128; // ChildProcess reports a signal as 128 + its number

// A launcher that runs under an address-space limit: a script that sets it and runs the real one.
testsupport::LauncherTools LimitedTools(const fs::path& folder, uint64_t bytes) {
    testsupport::LauncherTools tools = Tools();
    const fs::path script = folder / ("launcher-as-" + std::to_string(bytes));
    LauncherHarness::WriteFile(script, "#!/bin/sh\nexec prlimit --as=" + std::to_string(bytes) + " -- '" +
                                           tools.launcher + "' \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    tools.launcher = script.string();
    return tools;
}

bool WaitForLine(const fs::path& log, const std::string& line, double seconds) {
    return testsupport::WaitForTextIn(log, line, seconds) != std::string::npos;
}

class DisplayParts : public ::testing::Test {
protected:
    void Publish(LauncherHarness& harness) {
        harness.Publish(Base(), 1, -1, 1, false, true);
        ContentSource v2 = Base();
        v2.main["config/game.json"] = R"({"tables":6})";
        harness.Publish(v2, 1, -1, 2, true, false);
    }
};

} // namespace

TEST_F(DisplayParts, AHeadlessStartMapsNoBrowserWindowOrGlLibrary) {
    LauncherHarness harness(Tools());
    Publish(harness);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    testsupport::ScopedEnv x("DISPLAY", ":0"); // a display is named, but the run is headless

    // Without --exit-after-start the launcher keeps running once the game logic started, as a game does.
    const fs::path log = harness.Root() / "resident.log";
    testsupport::ChildProcess launcher({harness.Tools().launcher, "--server", server.BaseUrl(), "--data-root",
                                        harness.DataRoot().string(), "--app-dir", harness.AppDir().string(),
                                        "--public-key", harness.PublicKeyHex(), "--log-file", log.string(),
                                        "--headless"},
                                       (harness.Root() / "resident.out").string());
    ASSERT_TRUE(WaitForLine(log, "launcher: game logic started", 60)) << LauncherHarness::ReadFile(log);
    std::ifstream maps("/proc/" + std::to_string(launcher.Pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(30), 143);

    ASSERT_FALSE(text.str().empty());
    for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libSDL2", "libEGL", "libGLES",
                                "libengine_webkit", "libengine_window", "libengine_render"}) {
        SCOPED_TRACE(library);
        EXPECT_EQ(text.str().find(library), std::string::npos);
    }
}

TEST_F(DisplayParts, AHeadlessStartReachesTheGameLogicWithin256MiBOfAddressSpace) {
    if (SANITIZED) GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
    testsupport::ScratchDir scripts{"limited"};
    LauncherHarness harness(LimitedTools(scripts.Path(), 256ull << 20));
    Publish(harness);
    DevServer server(harness.Tools().serve, harness.ServerRoot());

    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60, {"--headless"}), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("launcher: game logic started"), std::string::npos);
    EXPECT_EQ(harness.Mismatches("files.txt"), std::vector<std::string>{});
}

TEST_F(DisplayParts, UnderLessMemoryTheLauncherStartsOrSaysItRanOutAndNeverDiesOnASignal) {
    if (SANITIZED) GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
    testsupport::ScratchDir scripts{"limited"};
    for (uint64_t mib : {192, 128, 112, 96, 88, 80, 72, 64, 56}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        LauncherHarness harness(LimitedTools(scripts.Path(), mib << 20));
        Publish(harness);
        DevServer server(harness.Tools().serve, harness.ServerRoot());
        const std::optional<int> status = harness.RunLauncher(server.BaseUrl(), 30, {"--headless"});
        const fs::path out = harness.Root() / ("run" + std::to_string(harness.Runs()) + ".out");
        const std::string printed = LauncherHarness::ReadFile(out);
        ASSERT_TRUE(status.has_value()) << "the launcher hung";
        EXPECT_LT(*status, SIGNALLED) << printed;
        if (*status == 0) {
            EXPECT_NE(harness.LastLog().find("launcher: game logic started"), std::string::npos);
        } else if (*status == 127) {
            // The system's loader refused the program's libraries before it ran at all.
            EXPECT_NE(printed.find("error while loading shared libraries"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(*status, 6) << printed;
            EXPECT_NE(printed.find("out of memory"), std::string::npos) << printed;
        }
    }
}

TEST_F(DisplayParts, APartThatCannotBeLoadedFallsBackToTheHeadlessViewWithOneWarningNamingIt) {
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb: " << display.Error();
    testsupport::ScratchDir empty{"no-parts"};
    LauncherHarness harness(Tools());
    Publish(harness);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    testsupport::ScopedEnv parts("MIRTO_PARTS_DIR", empty.Path().c_str());

    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    const std::string log = harness.LastLog();
    EXPECT_NE(log.find("launcher: game logic started"), std::string::npos);
    for (const char* warning : {"[warning] web view: headless, the browser engine's part cannot be loaded: "
                                "libengine_webkit.so",
                                "[warning] window: none, the window part cannot be loaded: libengine_window.so"}) {
        SCOPED_TRACE(warning);
        const size_t first = log.find(warning);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said once";
    }
}

// A part whose trial passes in a fresh child must also fit beside everything the launcher itself
// holds by then: at these limits the renderer once died compiling its first shader and the
// browser engine aborted making its first view, after their trials had passed.
TEST_F(DisplayParts, WithADisplayUnderAnyLimitThePartsThatFitAreLoadedAndTheLauncherNeverDiesOnASignal) {
    if (SANITIZED) GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb: " << display.Error();
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    testsupport::ScratchDir scripts{"limited"};
    for (uint64_t mib : {450, 500, 600, 800, 1200}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        LauncherHarness harness(LimitedTools(scripts.Path(), mib << 20));
        Publish(harness);
        DevServer server(harness.Tools().serve, harness.ServerRoot());
        for (int run = 0; run < 2; ++run) {
            const std::optional<int> status = harness.RunLauncher(server.BaseUrl(), 30);
            const std::string printed = harness.LastOutput();
            ASSERT_TRUE(status.has_value()) << "the launcher hung";
            EXPECT_LT(*status, SIGNALLED) << printed;
            if (*status == 0)
                EXPECT_NE(harness.LastLog().find("launcher: game logic started"), std::string::npos);
            else
                EXPECT_EQ(*status, 6) << printed;
        }
    }
}

TEST_F(DisplayParts, ABrowserEngineThatDiesLoadingUnderTheMemoryLimitIsTriedInAChildAndLeftOut) {
    if (SANITIZED) GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb: " << display.Error();
    testsupport::ScratchDir scripts{"limited"};
    LauncherHarness harness(LimitedTools(scripts.Path(), 400ull << 20));
    Publish(harness);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);

    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    const std::string log = harness.LastLog();
    EXPECT_NE(log.find("launcher: game logic started"), std::string::npos);
    EXPECT_NE(log.find("[warning] web view: headless, the browser engine's part cannot be loaded: libengine_webkit.so: "
                       "it does not load under this process's memory limit"),
              std::string::npos)
        << log;
}
