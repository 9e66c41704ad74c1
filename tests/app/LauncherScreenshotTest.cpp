// The launcher's --screenshot without a display: the frame drawn off-screen when the run ends.
#include "LauncherHarness.h"
#include "ScopedEnv.h"

#include "engine/assets/ImageDecoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

TEST(LauncherScreenshot, WithoutADisplayTheLastFrameIsDrawnOffScreenAtThePhonesSize) {
    // Both variables are taken away, as either could lead the launcher to a real display. It
    // inherits the test's environment, so this has to happen before it starts.
    testsupport::ScopedEnv noDisplay("DISPLAY", nullptr);
    testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    LauncherHarness harness({MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH});
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    // App and server get the same content and version, so no update stands between the start and
    // the frame.
    harness.Publish(s, 1, -1, 1, false, true);
    harness.Publish(s, 1, -1, 1, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    const std::string shot = (harness.DataRoot() / "shot.png").string();
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60, {"--screenshot", shot}), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("window: none (no display"), std::string::npos);
    EXPECT_NE(harness.LastLog().find("screenshot written to"), std::string::npos);

    std::ifstream in(shot, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const engine::DecodedImage image = engine::ImageDecoder::Decode(bytes, shot);
    // Decoding the file proves that it holds a whole image, in portrait format, and not merely
    // that something was written.
    EXPECT_EQ(image.width, 1080);
    EXPECT_EQ(image.height, 1920);
}
