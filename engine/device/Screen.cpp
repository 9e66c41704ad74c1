/*
 * Keeps the screen size in one process-wide slot; SetResolution, which Reset also goes through,
 * clamps each side separately, so 0 x 720 is stored as 1 x 720.
 */
#include "engine/device/Screen.h"

#include "engine/core/ProcessState.h"

#include <algorithm>

namespace engine {

namespace {
struct ScreenState {
    int width = Screen::DEFAULT_WIDTH;
    int height = Screen::DEFAULT_HEIGHT;
};
ScreenState& State() { return ProcessState::Slot<ScreenState>(); }
} // namespace

int Screen::Width() { return State().width; }
int Screen::Height() { return State().height; }

void Screen::SetResolution(int width, int height) {
    State().width = std::max(1, width);
    State().height = std::max(1, height);
}

void Screen::Reset() { SetResolution(DEFAULT_WIDTH, DEFAULT_HEIGHT); }

} // namespace engine
