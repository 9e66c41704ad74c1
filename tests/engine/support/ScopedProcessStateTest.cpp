/*
 * Checks that leaving the scope of a ScopedProcessState undoes what was changed inside it: a
 * process-wide slot is back at a fresh value, and the data path and screen width are those read
 * before the scope.
 */
#include "support/ScopedProcessState.h"

#include "engine/core/ProcessState.h"
#include "engine/device/Application.h"
#include "engine/device/Screen.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {
namespace {

struct Counter {
    int value = 0;
};

TEST(ScopedProcessStateTest, TheServicesSlotsAndTheEnginesSettingsStartOverAtBothEnds) {
    const std::string defaultPath = engine::Application::PersistentDataPath();
    const int defaultWidth = engine::Screen::Width();
    {
        ScopedProcessState state;
        engine::ProcessState::Slot<Counter>().value = 5;
        engine::Application::SetPersistentDataPath("/elsewhere");
        // Ten more than the default, so the check after the scope cannot pass by chance.
        engine::Screen::SetResolution(defaultWidth + 10, 100);
    }
    EXPECT_EQ(engine::ProcessState::Slot<Counter>().value, 0);
    EXPECT_EQ(engine::Application::PersistentDataPath(), defaultPath);
    EXPECT_EQ(engine::Screen::Width(), defaultWidth);
}

} // namespace
} // namespace testsupport
