// The real launcher with the browser engine's web view on a virtual display, against the
// development server: the sample page measures the browser and the record reaches the device-info
// service.
#include "FileWait.h"
#include "LauncherHarness.h"
#include "ScopedEnv.h"
#include "XvfbDisplay.h"

#include "engine/prefs/PlayerPrefs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

namespace {

// The limit on polling the log, not a fixed delay: the loop below ends as soon as both awaited
// lines are there. Stopping the launcher has a limit of its own, 60 seconds.
constexpr double DEADLINE_SECONDS = 180;
constexpr const char* PAGE = "Download/Phone/Android/infoRV.html";

ContentSource Content() {
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
    return s;
}

// Element 0 is the marker's own line, cut to begin at the marker, so the lines that follow it
// start at index 1. When the marker is absent, find returns npos, min clamps that to the log's
// length and substr yields an empty string: the result is then an empty vector, where substr(npos)
// would throw.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& marker) {
    std::vector<std::string> lines;
    std::istringstream in(log.substr(std::min(log.size(), log.find(marker))));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Runs the launcher on the display, without --exit-after-start (as on a phone, it runs on after
// the start), until its log satisfies done or the deadline passes; then stops it with SIGTERM, as a
// phone stops the app. Its log, and its exit status in status.
std::string RunOnDisplay(LauncherHarness& harness, const DevServer& server, const testsupport::XvfbDisplay& display,
                         std::optional<int>& status, const std::function<bool(const std::string&)>& done) {
    const fs::path logFile = harness.Root() / "webview.log";
    LauncherHarness::WriteFile(harness.Root() / "lsan.supp", testsupport::GtkLeakSuppressions());
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const std::string lsan = "suppressions=" + (harness.Root() / "lsan.supp").string();
    testsupport::ScopedEnv leaks("LSAN_OPTIONS", lsan.c_str());
    ChildProcess launcher({MIRTO_LAUNCHER_PATH, "--server", server.BaseUrl(), "--data-root",
                           harness.DataRoot().string(), "--app-dir", harness.AppDir().string(), "--public-key",
                           harness.PublicKeyHex(), "--log-file", logFile.string()},
                          (harness.Root() / "webview.out").string());
    testsupport::WaitForFileText(logFile, done, DEADLINE_SECONDS, [&] { return launcher.Running(); });
    launcher.Signal(SIGTERM);
    status = launcher.Wait(60);
    return LauncherHarness::ReadFile(logFile);
}

} // namespace

TEST(LauncherWebView, ThePageMeasuresTheBrowserAndTheRecordGoesToTheDeviceInfoServiceWithTheUserId) {
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
    LauncherHarness harness({MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH});
    harness.Publish(Content(), 1, -1, 1, false, true);
    harness.Publish(Content(), 1, -1, 1, true, false);
    fs::copy(MIRTO_SAMPLE_SITE_DIR, harness.ServerRoot(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    // A frame of another origin inside the page posts a forged record of its own.
    const fs::path otherRoot = harness.Root() / "other/www";
    LauncherHarness::WriteFile(otherRoot / "forge.html", R"(<script>
parent.postMessage('mirto://browserInfo?data=' + encodeURIComponent('{"userAgent":"forged"}'), '*');
</script>)");
    DevServer other(harness.Tools().serve, otherRoot);
    const fs::path page = harness.ServerRoot() / PAGE;
    std::string html = LauncherHarness::ReadFile(page);
    html.replace(html.find("</body>"), 7, "<iframe src=\"" + other.BaseUrl() + "/forge.html\"></iframe></body>");
    LauncherHarness::WriteFile(page, html);

    DevServer server(harness.Tools().serve, harness.ServerRoot());
    std::optional<int> status;
    std::string log = RunOnDisplay(harness, server, display, status, [](const std::string& text) {
        return text.find("Success: ") != std::string::npos && text.find("ignored: only") != std::string::npos;
    });
    ASSERT_NE(log.find("Success: "), std::string::npos) << log << "\n--- output ---\n"
                                                        << LauncherHarness::ReadFile(harness.Root() / "webview.out");
    // Stopped by SIGTERM, as a phone stops the app: the run ends cleanly with the interrupted status.
    EXPECT_EQ(status, 143) << LauncherHarness::ReadFile(harness.Root() / "webview.out");
    EXPECT_NE(log.find("web view: the browser engine on the display"), std::string::npos);

    // The record was measured by the browser engine on this display.
    auto lines = LinesAfter(log, "Received data from WebView: ");
    ASSERT_GE(lines.size(), 18u);
    const std::vector<std::string> captions = {"User Agent: ",
                                               "Language: ",
                                               "Color Depth: ",
                                               "Device Memory: ",
                                               "Pixel Ratio: ",
                                               "Hardware Concurrency (Cores): ",
                                               "Screen Resolution: ",
                                               "Available Screen Resolution: ",
                                               "Timezone Offset (minutes): ",
                                               "Timezone: ",
                                               "Session Storage Supported: ",
                                               "Local Storage Supported: ",
                                               "IndexedDB Supported: ",
                                               "Platform: ",
                                               "IP Address: ",
                                               "GPU Info: ",
                                               "Touch Support: "};
    for (size_t i = 0; i < captions.size(); ++i)
        EXPECT_NE(lines[i + 1].find("[info] " + captions[i]), std::string::npos) << i << ": " << lines[i + 1];
    EXPECT_NE(lines[1].find("AppleWebKit/"), std::string::npos) << lines[1];
    const std::string screen =
        std::to_string(testsupport::XvfbDisplay::WIDTH) + "x" + std::to_string(testsupport::XvfbDisplay::HEIGHT);
    EXPECT_NE(lines[7].find("Screen Resolution: " + screen), std::string::npos) << lines[7];
    EXPECT_NE(lines[6].find("Hardware Concurrency (Cores): "), std::string::npos);
    EXPECT_EQ(lines[6].find("Cores): 0"), std::string::npos) << "the page counts the cores";
    EXPECT_NE(lines[11].find("Session Storage Supported: True"), std::string::npos) << lines[11];

    // The forged record of the other frame never replaced it.
    EXPECT_EQ(log.find("User Agent: forged"), std::string::npos);
    EXPECT_NE(log.find("web view message from \"" + other.BaseUrl() + "\" ignored"), std::string::npos);

    // The game logic signed the demo user in; the record went out with its id and the answer was kept.
    EXPECT_NE(log.find("HotFix: user 42 signed in"), std::string::npos);
    // The log writes a line break inside a message as "\n".
    EXPECT_NE(log.find("\"userId\": 42\\n}"), std::string::npos) << "the id is the last key";
    EXPECT_NE(log.find("准备上传本地信息======="), std::string::npos);
    EXPECT_NE(LauncherHarness::ReadFile(harness.Root() / "serve.out").find("POST /config/searchDeviceInfo 200"),
              std::string::npos);
    engine::PlayerPrefs::Open((harness.DataRoot() / "prefs.sqlite3").string());
    EXPECT_EQ(engine::PlayerPrefs::GetString("My_PromotId", ""), "demo-promotion");
    engine::PlayerPrefs::Close();
}

// The set-up matches the test above without the forging frame, and the launcher is again given a
// display. With a display on offer, a headless view must come from the flag and not from a lack of
// alternatives.
TEST(LauncherWebView, HeadlessKeepsTheHeadlessViewEvenWithADisplay) {
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
    LauncherHarness harness({MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH});
    harness.Publish(Content(), 1, -1, 1, false, true);
    harness.Publish(Content(), 1, -1, 1, true, false);
    fs::copy(MIRTO_SAMPLE_SITE_DIR, harness.ServerRoot(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());

    // RunLauncher has to report status 0 within its 60 seconds, unlike the run above, which is
    // stopped by a signal.
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60, {"--headless"}), 0) << harness.LastLog();
    const std::string log = harness.LastLog();
    EXPECT_NE(log.find("web view: headless, as asked"), std::string::npos);
    // The absence means something because the same marker does appear in the test above, where the
    // sample page runs in the browser engine.
    EXPECT_EQ(log.find("Received data from WebView: "), std::string::npos) << "no script runs in the headless view";
}

// The interpreted sample signs its demo user in as the native one does, once the page has posted
// its record: the record goes out with the user's id and the promotion id comes back.
TEST(LauncherWebView, TheInterpretedGameLogicSignsTheDemoUserInOnceThePageHasReported) {
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
    LauncherHarness harness({MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_LUA_MODULE_PATH});
    harness.Publish(Content(), 1, -1, 1, false, true);
    harness.Publish(Content(), 1, -1, 1, true, false);
    fs::copy(MIRTO_SAMPLE_SITE_DIR, harness.ServerRoot(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    std::optional<int> status;
    const std::string log = RunOnDisplay(harness, server, display, status, [](const std::string& text) {
        return text.find("Success: ") != std::string::npos;
    });
    EXPECT_NE(log.find("HotFix: started with content version 1 (interpreted)"), std::string::npos) << log;
    EXPECT_NE(log.find("HotFix: user 42 signed in"), std::string::npos) << log;
    EXPECT_NE(log.find("\"userId\": 42\\n}"), std::string::npos) << log;
    EXPECT_NE(log.find("Success: "), std::string::npos) << log;
    EXPECT_EQ(status, 143) << LauncherHarness::ReadFile(harness.Root() / "webview.out");
}
