// The real launcher with its window on a display of its own (Xvfb picks a free number), against
// the development server: the first start extracts, syncs and starts the game logic with the
// window shown, the window is drawn while it runs, and the last frame is read back from it; the
// sample UI fits windows from a small phone's to a large one's, and a tap places the click
// animation under the pointer.
#include "EndToEndFixture.h"
#include "FakePointer.h"
#include "FileWait.h"
#include "ScopedEnv.h"
#include "XvfbDisplay.h"

#include "engine/assets/ImageDecoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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

engine::DecodedImage ReadPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) return {};
    return engine::ImageDecoder::Decode(bytes, path);
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle (screen pixels from the bottom-left) that the launcher's layout file gives the
// first object of this name after `after` (the line of an object the search starts below).
std::optional<Box> RectOf(const std::string& layout, const std::string& name, const std::string& after = {}) {
    const size_t from = after.empty() ? 0 : layout.find("\n" + after + " [");
    if (from == std::string::npos) return std::nullopt;
    const std::string below = layout.substr(from);
    const std::regex line("(^|\n) *" + name +
                          R"( \[[^\]]*\]  rect \(([-0-9.]+), ([-0-9.]+)\)-\(([-0-9.]+), ([-0-9.]+)\))");
    std::smatch m;
    if (!std::regex_search(below, m, line)) return std::nullopt;
    return Box{std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
}

// Where the main camera shows the first object of this name that is not a widget.
std::optional<std::pair<double, double>> ScreenPointOf(const std::string& layout, const std::string& name) {
    const std::regex line("(^|\n) *" + name + R"( \[[^\]]*\]  at \([^)]*\) screen \(([-0-9.]+), ([-0-9.]+)\))");
    std::smatch m;
    if (!std::regex_search(layout, m, line)) return std::nullopt;
    return std::make_pair(std::stod(m[2]), std::stod(m[3]));
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The sample's content: the asset bundles its UI tour shows, and the game module.
LauncherHarness& PublishSample(LauncherHarness& harness) {
    ContentSource content = Base();
    harness.AddBundles(content, MIRTO_SAMPLE_BUNDLES_SRC);
    harness.Publish(content, 1, -1, 1, false, true);
    harness.Publish(content, 1, -1, 2, true, false);
    return harness;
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

// The sample's templates are laid out on a 1080 x 1920 screen and its canvas scales them with the
// window, so on a small phone's window and on a large one's every widget lies whole inside the
// frame, none covers another, and the promotion label is drawn where its rectangle is.
TEST(LauncherWindow, TheSampleUiFitsTheWindowFromASmallPhonesToALargeOnesInBothForms) {
    constexpr int LARGE_WIDTH = 1440, LARGE_HEIGHT = 2560;
    testsupport::XvfbDisplay display(LARGE_WIDTH, LARGE_HEIGHT);
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb for the window: " << display.Error();
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const struct {
        const GameLogicForm& form;
        int width, height;
    } cases[] = {{NATIVE_FORM, 360, 640},
                 {NATIVE_FORM, LARGE_WIDTH, LARGE_HEIGHT},
                 {INTERPRETED_FORM, 360, 640},
                 {INTERPRETED_FORM, LARGE_WIDTH, LARGE_HEIGHT}};
    const char* widgets[] = {"Banner", "PromoLabel", "GameList", "Score"};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(c.form.name) + " " + size);
        LauncherHarness harness(Tools(c.form.module));
        PublishSample(harness);
        testsupport::DevServer server(harness.Tools().serve, harness.ServerRoot());
        LauncherHarness::WriteFile(harness.Root() / "lsan.supp", testsupport::GtkLeakSuppressions());
        const std::string lsan = "suppressions=" + (harness.Root() / "lsan.supp").string();
        testsupport::ScopedEnv leaks("LSAN_OPTIONS", lsan.c_str());
        const std::string shot = (harness.Root() / "window.png").string();
        ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 120, {"--window", size, "--screenshot", shot}), 0)
            << harness.LastLog();
        const std::string layout = LauncherHarness::ReadFile(harness.Root() / "window.ui.txt");

        std::vector<Box> boxes;
        for (const char* name : widgets) {
            SCOPED_TRACE(name);
            // The tour's own canvas: the asset tour shows a remote image named "Banner" too.
            const std::optional<Box> box = RectOf(layout, name, "PromoCanvas");
            ASSERT_TRUE(box) << layout;
            EXPECT_GE(box->x0, -0.5);
            EXPECT_GE(box->y0, -0.5);
            EXPECT_LE(box->x1, c.width + 0.5);
            EXPECT_LE(box->y1, c.height + 0.5);
            for (size_t i = 0; i < boxes.size(); ++i) {
                const double w = std::min(box->x1, boxes[i].x1) - std::max(box->x0, boxes[i].x0);
                const double h = std::min(box->y1, boxes[i].y1) - std::max(box->y0, boxes[i].y0);
                EXPECT_FALSE(w > 0.5 && h > 0.5) << "overlaps " << widgets[i];
            }
            boxes.push_back(*box);
        }

        // The label's gradient (gold to orange) shows inside its rectangle: drawn, and not under the list.
        const engine::DecodedImage image = ReadPicture(shot);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        const Box& label = boxes[1];
        size_t golden = 0;
        for (int row = c.height - static_cast<int>(label.y1); row < c.height - static_cast<int>(label.y0); ++row)
            for (int col = static_cast<int>(label.x0); col < static_cast<int>(label.x1); ++col) {
                const size_t at =
                    (static_cast<size_t>(row) * static_cast<size_t>(c.width) + static_cast<size_t>(col)) * 4;
                const uint8_t r = image.rgba[at], g = image.rgba[at + 1], b = image.rgba[at + 2];
                if (r > 200 && g > 80 && g < 240 && b < 100) ++golden;
            }
        EXPECT_GT(golden, static_cast<size_t>(label.x1 - label.x0)) << "the label's letters are drawn";
    }
}

// A tap on the window plays the click animation where the player tapped: its object stands at the
// world point the main camera shows under the pointer.
TEST(LauncherWindow, ATapPlacesTheClickAnimationUnderThePointer) {
    constexpr int WIDTH = 360, HEIGHT = 640, TAP_X = 120, TAP_Y = 200; // from the window's top-left
    testsupport::XvfbDisplay display;
    if (!display.Running()) GTEST_SKIP() << "needs Xvfb for the window: " << display.Error();
    LauncherHarness harness(Tools());
    PublishSample(harness);
    testsupport::DevServer server(harness.Tools().serve, harness.ServerRoot());
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    LauncherHarness::WriteFile(harness.Root() / "lsan.supp", testsupport::GtkLeakSuppressions());
    const std::string lsan = "suppressions=" + (harness.Root() / "lsan.supp").string();
    testsupport::ScopedEnv leaks("LSAN_OPTIONS", lsan.c_str());
    const fs::path logFile = harness.Root() / "tap.log";
    const std::string shot = (harness.Root() / "tap.png").string();
    // Without --exit-after-start: the game logic runs on, as on a phone, until the test stops it.
    testsupport::ChildProcess launcher(
        {MIRTO_LAUNCHER_PATH, "--server", server.BaseUrl(), "--data-root", harness.DataRoot().string(), "--app-dir",
         harness.AppDir().string(), "--public-key", harness.PublicKeyHex(), "--log-file", logFile.string(), "--window",
         std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--screenshot", shot},
        (harness.Root() / "tap.out").string());
    testsupport::FakePointer pointer(display.Name());
    ASSERT_TRUE(pointer.Connected());
    const auto waitFor = [&](const std::function<bool(const std::string&)>& done) {
        return testsupport::WaitForFileText(logFile, done, 120, [&] { return launcher.Running(); });
    };
    const std::string banner = "HotFix: ui banner shows";
    ASSERT_TRUE(waitFor([&](const std::string& log) { return log.find(banner) != std::string::npos; }))
        << LauncherHarness::ReadFile(logFile);
    std::optional<std::pair<int, int>> origin;
    waitFor([&](const std::string&) { return (origin = pointer.WindowOrigin("Mirto", WIDTH, HEIGHT)).has_value(); });
    ASSERT_TRUE(origin) << "the launcher's window is on the display";
    pointer.MoveTo(origin->first + TAP_X, origin->second + TAP_Y);
    pointer.Button(1, true);
    pointer.Button(1, false);
    // The banner turns every 3 s of game time: once it has turned, many frames have seen the tap.
    const size_t turns = Count(LauncherHarness::ReadFile(logFile), banner);
    EXPECT_TRUE(waitFor([&](const std::string& log) { return Count(log, banner) > turns; }));
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(60), 143);

    const std::string log = LauncherHarness::ReadFile(logFile);
    EXPECT_EQ(log.find("there is no main camera"), std::string::npos) << log;
    const std::string layout = LauncherHarness::ReadFile(harness.Root() / "tap.ui.txt");
    const auto spawn = ScreenPointOf(layout, "SpineObject");
    ASSERT_TRUE(spawn) << "the tap made the animation's object\n" << layout;
    // Screen points count from the bottom-left.
    EXPECT_NEAR(spawn->first, TAP_X, 1.5) << layout;
    EXPECT_NEAR(spawn->second, HEIGHT - TAP_Y, 1.5) << layout;
    EXPECT_EQ(Count(layout, "SpineObject ["), 1u) << "one spawn per press";
}
