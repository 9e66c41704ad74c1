// The real launcher with its window on a display of its own (Xvfb picks a free number), against
// the development server: the first start extracts, syncs and starts the game logic with the
// window shown, the window is drawn while it runs, and the last frame is read back from it.
#include "EndToEndFixture.h"
#include "ScopedEnv.h"
#include "XvfbDisplay.h"

#include "engine/assets/ImageDecoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

using namespace e2e;
using testsupport::DevServer;

namespace {

constexpr int WINDOW_WIDTH = 360;
constexpr int WINDOW_HEIGHT = 640;

// "window: N frames drawn", or -1 when the line is missing.
long FramesDrawn(const std::string& log) {
    std::smatch m;
    static const std::regex line(R"(window: (\d+) frames drawn)");
    return std::regex_search(log, m, line) ? std::stol(m[1]) : -1;
}

} // namespace

TEST(LauncherWindow, WithTheWindowShownTheFirstStartReachesTheGameLogicAndTheWindowIsDrawn) {
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb for the window: " << display.Error();
    LauncherHarness harness(Tools());
    harness.Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["config/game.json"] = R"({"tables":6})";
    v2.main["GameRes/events/winter.unity3d"] = Pattern(300000, 2);
    harness.Publish(v2, 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());

    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    LauncherHarness::WriteFile(harness.Root() / "lsan.supp", testsupport::GtkLeakSuppressions());
    const std::string lsan = "suppressions=" + (harness.Root() / "lsan.supp").string();
    testsupport::ScopedEnv leaks("LSAN_OPTIONS", lsan.c_str());
    const std::string shot = (harness.Root() / "window.png").string();
    const std::string size = std::to_string(WINDOW_WIDTH) + "x" + std::to_string(WINDOW_HEIGHT);
    const auto status = harness.RunLauncher(server.BaseUrl(), 120, {"--window", size, "--screenshot", shot});
    const std::string log = harness.LastLog();
    ASSERT_EQ(status, 0) << log;

    EXPECT_NE(log.find("window: " + std::to_string(WINDOW_WIDTH) + " x " + std::to_string(WINDOW_HEIGHT) + " pixels"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("开始解压资源文件"), std::string::npos) << "the first start extracts the packaged content";
    EXPECT_NE(log.find("launcher: game logic started"), std::string::npos) << log;
    EXPECT_EQ(log.find("the window is no longer drawn"), std::string::npos) << log;
    EXPECT_GE(FramesDrawn(log), 2) << log;
    EXPECT_EQ(harness.Mismatches("files.txt"), std::vector<std::string>{});

    // The last frame, read back from the window at its size (the loading view is gone by then:
    // the game logic has started).
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << log;
    const engine::DecodedImage image = engine::ImageDecoder::Decode(bytes, shot);
    EXPECT_EQ(image.width, WINDOW_WIDTH);
    EXPECT_EQ(image.height, WINDOW_HEIGHT);
}
