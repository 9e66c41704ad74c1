#include "engine/input/Input.h"

#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace engine;

namespace {
class InputTest : public ::testing::Test {
protected:
    InputTest() : engine(std::make_shared<ManualClock>()) {}
    Engine engine;
};
} // namespace

TEST_F(InputTest, EdgesAndTextLastForTheFrameAfterTheyAreInjected) {
    Input::SetMousePosition({10, 20});
    Input::SetMouseButton(0, true);
    Input::AddText("ab");
    // Text injected before one frame is joined in call order, so "ab" and "c" are read back as
    // "abc".
    Input::AddText("c");
    EXPECT_FALSE(Input::GetMouseButtonDown(0)) << "not before the next frame";
    engine.RunFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(1));
    EXPECT_EQ(Input::InputString(), "abc");
    EXPECT_EQ(Input::MousePosition(), Vector3(10, 20, 0));
    engine.RunFrame();
    EXPECT_FALSE(Input::GetMouseButtonDown(0)) << "went down one frame ago";
    EXPECT_TRUE(Input::GetMouseButton(0)) << "still held";
    EXPECT_EQ(Input::InputString(), "");
    // Injected after the second frame, so that frame's answer must not change: the button still
    // reads as held until the third RunFrame turns the release into an up edge.
    Input::SetMouseButton(0, false);
    EXPECT_TRUE(Input::GetMouseButton(0)) << "the release belongs to the next frame";
    engine.RunFrame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButton(7)) << "buttons that do not exist are never held";
}

TEST_F(InputTest, TouchesAreKeptUntilReplacedAndBounded) {
    EXPECT_EQ(Input::TouchCount(), 0);
    Input::SetTouches({{1, {5, 6}, {0, 0}, TouchPhase::Began}});
    EXPECT_EQ(Input::TouchCount(), 0);
    engine.RunFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(5, 6));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    // Valid indices run from 0 to TouchCount() - 1, so with one touch index 1 is already out of
    // range and throws.
    EXPECT_THROW(Input::GetTouch(1), std::out_of_range);
    // SetTouches replaces the whole list, so the earlier touch is gone. The check needs
    // MAX_TOUCHES to be at most 50, or nothing would be cut.
    Input::SetTouches(std::vector<Touch>(50));
    engine.RunFrame();
    EXPECT_EQ(Input::TouchCount(), static_cast<int>(Input::MAX_TOUCHES));
}

TEST_F(InputTest, TextOfOneFrameIsCutAtItsCapOnACharacterBoundary) {
    // Fills the frame's text to one byte below the cap. The three-byte character that follows must
    // be dropped whole, so the size stays at the cap minus one; a cut by bytes would reach the cap
    // and leave a broken UTF-8 sequence.
    Input::AddText(std::string(Input::MAX_TEXT_PER_FRAME - 1, 'a'));
    Input::AddText("\xE4\xB8\xAD"); // three bytes where one is left
    engine.RunFrame();
    EXPECT_EQ(Input::InputString().size(), Input::MAX_TEXT_PER_FRAME - 1);
}

namespace {

// One frame of a key or button's history: what is injected before it, and what the frame sees.
enum class Inject { Press, Release, ReleaseKeys };
// The injections are applied in order before one RunFrame, and the three flags are what that frame
// must report. Down and up are independent and can both be true when a switch changes twice
// between frames.
struct FrameStep {
    std::vector<Inject> before;
    bool held, down, up;
};
struct SwitchCase {
    const char* name;
    std::vector<FrameStep> frames;
};

// Shared by the key and the mouse button test, so that both follow the same rules. Each case
// assumes that nothing is held when it begins.
const std::vector<SwitchCase>& SwitchCases() {
    using enum Inject;
    // Edges record that a change happened, held records the final state. For {Release, Press} on a
    // held key the release sets up, the press sets down, and the key ends held: true, true, true.
    // For {Press, Release} from rest both edges are set too, but held is false.
    static const std::vector<SwitchCase> cases = {
        {"press, hold, release",
         {{{Press}, true, true, false},
          {{}, true, false, false},
          {{Release}, false, false, true},
          {{}, false, false, false}}},
        {"press and release before one frame: both edges, not held",
         {{{Press, Release}, false, true, true}, {{}, false, false, false}}},
        {"a repeated press while held is no new edge",
         {{{Press}, true, true, false}, {{Press}, true, false, false}, {{Press, Press}, true, false, false}}},
        {"release and press again before one frame: both edges, still held",
         {{{Press}, true, true, false}, {{Release, Press}, true, true, true}, {{}, true, false, false}}},
        {"a release of what is not held does nothing", {{{Release}, false, false, false}}},
        {"losing the keyboard releases a held key",
         {{{Press}, true, true, false}, {{ReleaseKeys}, false, false, true}, {{ReleaseKeys}, false, false, false}}},
    };
    return cases;
}

} // namespace

TEST_F(InputTest, KeysGoDownAreHeldAndGoUpFrameByFrame) {
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.name);
        // Some cases end with the key still held, such as the repeated press. Without the reset,
        // the next case's first press would be no new edge and its down check would fail.
        Input::Reset();
        int frame = 0;
        for (const FrameStep& step : c.frames) {
            SCOPED_TRACE("frame " + std::to_string(++frame));
            for (Inject i : step.before) {
                // ReleaseKeys takes no key code, so it is kept apart from the two injections that
                // name the space key.
                if (i == Inject::ReleaseKeys) Input::ReleaseKeys();
                if (i != Inject::ReleaseKeys) Input::SetKey(KeyCode::Space, i == Inject::Press);
            }
            engine.RunFrame();
            EXPECT_EQ(Input::GetKey(KeyCode::Space), step.held);
            EXPECT_EQ(Input::GetKeyDown(KeyCode::Space), step.down);
            EXPECT_EQ(Input::GetKeyUp(KeyCode::Space), step.up);
            EXPECT_FALSE(Input::GetKey(KeyCode::A) || Input::GetKeyDown(KeyCode::A)) << "other keys stay up";
        }
    }
}

TEST_F(InputTest, MouseButtonsFollowTheSameTransitionsAsKeys) {
    for (const SwitchCase& c : SwitchCases()) {
        // The case is recognised by the word "keyboard" in its name. If it were renamed, its
        // ReleaseKeys step would reach the loop below and be injected as a plain button release.
        if (std::string(c.name).find("keyboard") != std::string::npos) continue; // keys only
        SCOPED_TRACE(c.name);
        Input::Reset();
        for (const FrameStep& step : c.frames) {
            for (Inject i : step.before) Input::SetMouseButton(1, i == Inject::Press);
            engine.RunFrame();
            EXPECT_EQ(Input::GetMouseButton(1), step.held);
            EXPECT_EQ(Input::GetMouseButtonDown(1), step.down);
            EXPECT_EQ(Input::GetMouseButtonUp(1), step.up);
        }
    }
}

TEST_F(InputTest, KeyCodesOutsideTheEnumerationAreNeverHeld) {
    // Covers the value for no key, the first value past the last key, a negative one and one far
    // too large. Setting them must be harmless, and reading them must give false.
    for (KeyCode k : {KeyCode::None, KeyCode::KEY_CODE_COUNT, static_cast<KeyCode>(-3), static_cast<KeyCode>(100000)}) {
        SCOPED_TRACE(static_cast<int>(k));
        Input::SetKey(k, true);
        engine.RunFrame();
        EXPECT_FALSE(Input::GetKey(k));
        EXPECT_FALSE(Input::GetKeyDown(k));
    }
    Input::SetKey(KeyCode::RightAlt, true);
    EXPECT_FALSE(Input::GetKey(KeyCode::RightAlt)) << "not before the next frame";
    engine.RunFrame();
    EXPECT_TRUE(Input::GetKey(KeyCode::RightAlt)) << "the last key of the enumeration";
}

TEST_F(InputTest, TheWheelOfOneFrameAddsUpAndIsGoneTheFrameAfter) {
    Input::AddScroll({0, -1});
    Input::AddScroll({0.5f, -2});
    // One component that is not finite discards the whole turn, so the 7 is not added. The frame's
    // sum is 0 + 0.5 across and -1 - 2 = -3 down.
    Input::AddScroll({std::nanf(""), 7});
    Input::AddScroll({INFINITY, 0});
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 0)) << "not before the next frame";
    engine.RunFrame();
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0.5f, -3)) << "what is not finite is left out";
    engine.RunFrame();
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 0));
    Input::AddScroll({0, 1});
    engine.RunFrame();
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 1)) << "a later frame's wheel starts from nothing";
    // Each turn is finite, but 3e38 + 3e38 exceeds the largest float, about 3.4e38, and would
    // become infinite. The result must be held to the cap on each axis with its sign kept.
    Input::AddScroll({3e38f, -3e38f});
    Input::AddScroll({3e38f, -3e38f});
    engine.RunFrame();
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(Input::MAX_SCROLL_PER_FRAME, -Input::MAX_SCROLL_PER_FRAME))
        << "huge turns add up to a bounded, finite delta";
}
