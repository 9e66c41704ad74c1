// Live reload while developing, as a studio runs it: mirto-serve --watch republishes the interpreted
// module when a source file is saved, and the launcher with --dev-reload starts itself again and
// runs the new Start; a script error shows its file and line and waits for the next save. The
// flags that would make a development run of a release run are refused.
#include "FileWait.h"
#include "LauncherHarness.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

namespace {

ContentSource Content() {
    ContentSource s;
    s.main["config/game.json"] = "{}";
    return s;
}

std::string StartUp(const std::string& body) {
    return "local StartUp = {}\nfunction StartUp.Start()\n" + body + "\nend\nreturn StartUp\n";
}

// Waits (bounded) until the run's log holds text after position from; its position, or npos.
size_t WaitForLine(const LauncherHarness& harness, int run, const std::string& text, size_t from = 0) {
    return testsupport::WaitForTextIn(harness.LogFile(run), text, 60, from);
}

TEST(LiveReload, ASavedScriptStartsAgainUnderTheRunningLauncherAndAScriptErrorWaitsForTheNextSave) {
    testsupport::ScratchDir src{"livereload-src"};
    LauncherHarness::WriteFile(src / "main.lua", "return { [\"HotFix.Script.StartUp\"] = require(\"StartUp\") }\n");
    LauncherHarness::WriteFile(src / "StartUp.lua", StartUp("Log.Info(\"live: v1 started\")"));
    testsupport::ScratchDir packed{"livereload-module"};
    const std::string module = (packed / "HotFix.dll.bytes").string();
    ASSERT_EQ(
        testsupport::ChildProcess::Run({MIRTO_PACK_PATH, "lua", "--src", src.Path().string(), "--out", module}, 30), 0);
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, module}};
    harness.Publish(Content(), 1, -1, 1, false, true);
    harness.Publish(Content(), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot(),
                     {"--watch", src.Path().string(), "--dev-key", harness.SecretKeyFile().string()});
    auto launcher =
        harness.StartLauncher(server.BaseUrl(), 0, {"--headless", "--dev-reload", "--dev-key", harness.PublicKeyHex()});
    const int run = harness.Runs();
    size_t at = WaitForLine(harness, run, "live: v1 started");
    ASSERT_NE(at, std::string::npos) << harness.Log(run);

    LauncherHarness::WriteFile(src / "StartUp.lua", StartUp("Log.Info(\"live: v2 started\")"));
    at = WaitForLine(harness, run, "live: v2 started", at);
    ASSERT_NE(at, std::string::npos) << harness.Log(run);
    EXPECT_NE(harness.Log(run).find("dev reload: the content server has version 3"), std::string::npos);

    // A mistake in the script: the error with its file and line, and the launcher waits.
    LauncherHarness::WriteFile(src / "StartUp.lua", StartUp("Log.Info(\"live: v3 about to fail\")\nundefinedCall()"));
    at = WaitForLine(harness, run, "StartUp.lua:4: attempt to call a nil value (global 'undefinedCall')", at);
    ASSERT_NE(at, std::string::npos) << harness.Log(run);
    EXPECT_TRUE(launcher->Running()) << "a script error waits for the next save";

    LauncherHarness::WriteFile(src / "StartUp.lua", StartUp("Log.Info(\"live: v4 started\")"));
    at = WaitForLine(harness, run, "live: v4 started", at);
    ASSERT_NE(at, std::string::npos) << harness.Log(run);

    launcher->Signal(SIGTERM);
    EXPECT_TRUE(launcher->Wait(30).has_value());
    // One hot-code start per process: each start came from a run of its own.
    const std::string log = harness.Log(run);
    size_t starts = 0;
    for (size_t p = log.find("launcher: content server "); p != std::string::npos;
         p = log.find("launcher: content server ", p + 1))
        ++starts;
    EXPECT_EQ(starts, 4u) << log;
}

TEST(LiveReload, ADevelopmentRunIsAskedForExplicitlyAndNeverWithTheReleaseKeyAlone) {
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_LUA_MODULE_PATH}};
    harness.Publish(Content(), 1, -1, 1, false, true);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--dev-reload"}, "--dev-reload needs --dev-key"},
        {{"--dev-key", harness.PublicKeyHex()}, "--dev-key is the development key of --dev-reload"},
        {{"--dev-reload", "--allow-unsigned-code", "--exit-after-start", "5"}, "does not go with --exit-after-start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto launcher = harness.StartLauncher("http://127.0.0.1:9", 0, c.args);
        EXPECT_EQ(launcher->Wait(30), 64);
        EXPECT_NE(harness.LastOutput().find(c.error), std::string::npos) << harness.LastOutput();
    }
}

} // namespace
