#include "engine/device/Screen.h"

#include <algorithm>

namespace engine {

namespace {
int g_Width = Screen::DEFAULT_WIDTH;
int g_Height = Screen::DEFAULT_HEIGHT;
} // namespace

int Screen::Width() { return g_Width; }
int Screen::Height() { return g_Height; }

void Screen::SetResolution(int width, int height) {
    g_Width = std::max(1, width);
    g_Height = std::max(1, height);
}

void Screen::Reset() { SetResolution(DEFAULT_WIDTH, DEFAULT_HEIGHT); }

} // namespace engine
