// The screen the host program presents on: its size in pixels. A headless run keeps the default
// (a 1080 x 1920 portrait phone); a window or a test sets it. Thread rule: main thread.
// Lifetime: process-wide; Reset() restores the default.
#pragma once

namespace engine {

class Screen {
public:
    static constexpr int DEFAULT_WIDTH = 1080;
    static constexpr int DEFAULT_HEIGHT = 1920;

    static int Width();
    static int Height();
    // Sizes below one pixel are raised to one, so aspect ratios stay finite.
    static void SetResolution(int width, int height);
    static void Reset();
};

} // namespace engine
