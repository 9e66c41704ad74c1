#include "engine/window/SdlWindow.h"

#include "ScopedEnv.h"
#include "ScreenshotCheck.h"
#include "XvfbDisplay.h"
#include "engine/device/Screen.h"
#include "engine/input/Input.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"

#include "FakePointer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace engine;

namespace {

// Each test has its own Xvfb and opens a 200 x 120 window on it.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.Running()) GTEST_SKIP() << "no Xvfb: " << xvfb.Error();
        display = std::make_unique<testsupport::ScopedEnv>("DISPLAY", xvfb.Name().c_str());
        window = &engine.GetService<SdlWindow>();
        window->Open("test", 200, 120);
        pointer = std::make_unique<testsupport::FakePointer>(xvfb.Name());
        ASSERT_TRUE(pointer->Connected());
    }
    void TearDown() override {
        pointer.reset();
        if (window) window->Close();
        engine.DestroyAll();
    }
    // Moves the display's pointer to (px, py) of the window (points from its top-left).
    void MovePointer(int px, int py) {
        const auto [wx, wy] = window->ScreenPosition();
        pointer->MoveTo(wx + px, wy + py);
    }
    void Button(bool down) { pointer->Button(1, down); }

    testsupport::XvfbDisplay xvfb;
    std::unique_ptr<testsupport::ScopedEnv> display;
    Engine engine;
    SdlWindow* window = nullptr;
    std::unique_ptr<testsupport::FakePointer> pointer;
};

} // namespace

TEST_F(SdlWindowTest, TheWindowSetsTheScreenAndDrawsTheUiIntoIt) {
    EXPECT_EQ(Screen::Width(), 200);
    EXPECT_EQ(Screen::Height(), 120);
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& box = GameObject::Create("Box", &canvas);
    box.AddComponent<RectTransform>().SetSizeDelta({100, 60});
    box.AddComponent<Image>().SetColor(Color(1, 0, 0, 1));
    engine.RunFrame();
    const Capture frame = engine.GetService<RenderService>().CaptureFrame();
    ASSERT_EQ(frame.width, 200);
    EXPECT_EQ(testsupport::PixelAt(frame, 100, 60), 0xFF0000FFu);
    EXPECT_EQ(testsupport::PixelAt(frame, 10, 10), 0x000000FFu);
}

TEST_F(SdlWindowTest, AClickOnTheWindowPressesTheButtonUnderThePointer) {
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject::Create("EventSystem").AddComponent<EventSystem>();
    // A button in the top-left quarter: x 20..80, y 10..50 from the window's top-left.
    GameObject& buttonObject = GameObject::Create("Button", &canvas);
    auto& rect = buttonObject.AddComponent<RectTransform>();
    rect.SetSizeDelta({60, 40});
    rect.SetAnchoredPosition({-50, 30});
    buttonObject.AddComponent<Image>();
    int clicks = 0;
    buttonObject.AddComponent<engine::Button>().onClick.AddListener([&] { ++clicks; });
    engine.RunUntil([&] { return engine.GetService<RenderService>().FramesDrawn() > 2; }, 5.0);

    // A click beside the button does nothing; one on it presses it once.
    MovePointer(150, 100);
    Button(true);
    engine.RunUntil([] { return Input::GetMouseButton(0); }, 5.0);
    Button(false);
    engine.RunUntil([] { return !Input::GetMouseButton(0); }, 5.0);
    EXPECT_EQ(clicks, 0);
    MovePointer(50, 30);
    engine.RunUntil([] { return Input::MousePosition().x == 50.0f; }, 5.0);
    EXPECT_EQ(Input::MousePosition().y, 90.0f) << "the engine's y runs up from the bottom";
    Button(true);
    engine.RunUntil([] { return Input::GetMouseButton(0); }, 5.0);
    Button(false);
    EXPECT_TRUE(engine.RunUntil([&] { return clicks == 1; }, 5.0));
}

// Keeps the loop busy: every frame asks for the next one at once, like a routine with work ready.
class Busy : public Component {
public:
    void OnFrame() override { GetEngine().RequestFrame(); }
};

TEST_F(SdlWindowTest, ReadyWorkRunsFramesBackToBackWhileOnlyTheFramesDueAreDrawn) {
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& box = GameObject::Create("Box", &canvas);
    box.AddComponent<RectTransform>().SetSizeDelta({100, 60});
    box.AddComponent<Image>();
    GameObject::Create("Busy").AddComponent<Busy>();
    auto& render = engine.GetService<RenderService>();
    const uint64_t drawnBefore = render.FramesDrawn();
    const auto framesBefore = engine.Time().frameCount;
    engine.RunUntil([] { return false; }, 0.5);
    const uint64_t drawn = render.FramesDrawn() - drawnBefore;
    const auto frames = engine.Time().frameCount - framesBefore;
    std::printf("in 0.5 s: %lld engine frames, %llu drawn (display %.0f Hz)\n", static_cast<long long>(frames),
                static_cast<unsigned long long>(drawn), window->RefreshRate());
    EXPECT_LE(drawn, static_cast<uint64_t>(window->RefreshRate() * 0.5 * 1.2) + 2);
    EXPECT_GT(static_cast<uint64_t>(frames), drawn * 3) << "frames with work ready are not held to the display's rate";
}

TEST_F(SdlWindowTest, WhileOpenTheIdleLoopDrawsAtTheDisplayRateAndClosingTheWindowStopsTheRun) {
    // Nothing else to do: frames still come at the display's rate, and the wait never sleeps past one.
    const uint64_t before = engine.GetService<RenderService>().FramesDrawn();
    engine.RunUntil([] { return false; }, 0.5);
    const uint64_t drawn = engine.GetService<RenderService>().FramesDrawn() - before;
    const double rate = window->RefreshRate();
    EXPECT_GE(drawn, static_cast<uint64_t>(rate * 0.5 * 0.5)) << "at least half the display's frames";
    EXPECT_LE(drawn, static_cast<uint64_t>(rate * 0.5 * 1.2) + 2) << "never more than the display shows";

    // The window manager's close: the run stops as on SIGTERM.
    MovePointer(100, 60);
    engine.RunUntil([] { return Input::MousePosition().x == 100.0f; }, 5.0);
    ASSERT_TRUE(pointer->CloseWindowUnderPointer());
    EXPECT_TRUE(engine.RunUntil([&] { return engine.IsStopping(); }, 5.0));
    EXPECT_TRUE(engine.IsStopping());
}

namespace {
// What the frames saw of the text stream and the wheel, summed over the frames.
class InputRecorder : public Component {
public:
    std::string typed;
    float notches = 0;
    void OnFrame() override {
        typed += Input::InputString();
        notches += Input::MouseScrollDelta().y;
    }
};
} // namespace

TEST_F(SdlWindowTest, KeysAndTheWheelReachTheInputAndTheWheelScrollsTheViewUnderThePointer) {
    GameObject& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject::Create("EventSystem").AddComponent<EventSystem>();
    // A view over the whole window with content three times its height, at its top.
    GameObject& view = GameObject::Create("View", &canvas);
    view.AddComponent<RectTransform>().SetSizeDelta({200, 120});
    view.AddComponent<Image>();
    auto& scroll = view.AddComponent<ScrollRect>();
    scroll.SetHorizontal(false);
    GameObject& contentObject = GameObject::Create("Content", &view);
    auto& content = contentObject.AddComponent<RectTransform>();
    content.SetSizeDelta({200, 360});
    content.SetAnchors({0, 1}, {0, 1});
    content.SetPivot({0, 1});
    scroll.SetContent(&content);
    auto& seen = GameObject::Create("Recorder").AddComponent<InputRecorder>();
    MovePointer(100, 60);
    ASSERT_TRUE(engine.RunUntil([] { return Input::MousePosition().x == 100.0f; }, 5.0));

    // Held from the press to the release, as the window reports them.
    ASSERT_TRUE(pointer->Key("space", true));
    EXPECT_TRUE(engine.RunUntil([] { return Input::GetKey(KeyCode::Space); }, 5.0));
    pointer->Key("space", false);
    EXPECT_TRUE(engine.RunUntil([] { return !Input::GetKey(KeyCode::Space) && Input::GetKeyUp(KeyCode::Space); }, 5.0));
    // Backspace edits text: it reaches the text stream as the character text fields read.
    // Each key is held for a frame at least, as a hand holds it (a press and release within the
    // same instant on the test display types nothing).
    for (const char* key : {"a", "BackSpace"}) {
        pointer->Key(key, true);
        engine.RunUntil([] { return Input::GetKey(KeyCode::A) || Input::GetKey(KeyCode::Backspace); }, 5.0);
        pointer->Key(key, false);
        engine.RunUntil([] { return !Input::GetKey(KeyCode::A) && !Input::GetKey(KeyCode::Backspace); }, 5.0);
    }
    EXPECT_TRUE(engine.RunUntil([&] { return seen.typed.size() >= 3; }, 5.0));
    EXPECT_EQ(seen.typed, " a\b") << "the space typed a space";

    // Two notches down: the content moves up by two steps of the view's sensitivity. Each notch is
    // awaited before the next, as two sent in the same instant may reach the window as one.
    for (int i = 1; i <= 2; ++i) {
        pointer->Button(5, true);
        pointer->Button(5, false);
        EXPECT_TRUE(engine.RunUntil([&] { return seen.notches <= -static_cast<float>(i); }, 5.0));
    }
    EXPECT_EQ(seen.notches, -2.0f) << "wheel down is negative";
    engine.RunFrame();
    EXPECT_EQ(content.AnchoredPosition(), Vector2(0, 2 * ScrollRect::DEFAULT_SCROLL_SENSITIVITY));
}
