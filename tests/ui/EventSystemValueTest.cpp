/*
 * Checks that an EventSystemValue, once a frame has run, sets the drag threshold of the current
 * event system from the screen density, and logs an error when there is no event system.
 */
#include "ui/EventSystemValue.h"

#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UiTestFixture.h"

using namespace engine;

namespace {

class EventSystemValueTest : public uitest::UiTest {};

} // namespace

TEST_F(EventSystemValueTest, SetsTheDragThresholdToTheDensityOverFortyRoundedUp) {
    struct Case {
        float dpi;
        int pixels;
    };
    // 440 / 40 is exactly 11, while 441 / 40 = 11.025 rounds up to 12; a density of 0 gives 0.
    const Case cases[] = {{440, 11}, {160, 4}, {0, 0}, {441, 12}, {401.5f, 11}, {39, 1}};
    EventSystem& events = GameObject::Create("EventSystem").AddComponent<EventSystem>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Application::SetScreenDpi(c.dpi);
        // Puts the default back so that a value left by the previous case cannot pass for this
        // one.
        events.SetPixelDragThreshold(EventSystem::DEFAULT_DRAG_THRESHOLD);
        GameObject& o = GameObject::Create("Settings");
        o.AddComponent<EventSystemValue>();
        engine.RunFrame();
        EXPECT_EQ(events.PixelDragThreshold(), c.pixels);
        GameObject::Destroy(&o);
    }
}

TEST_F(EventSystemValueTest, WithoutAnEventSystemTheFirstFrameFails) {
    ScopedLogCapture logs;
    GameObject::Create("Settings").AddComponent<EventSystemValue>();
    engine.RunFrame();
    EXPECT_TRUE((*logs).Contains(LogLevel::Error, "EventSystemValue: there is no current UI event system"));
}
