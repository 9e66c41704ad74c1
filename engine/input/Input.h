// Pointer and keyboard input as the frame sees it, injected by the host program (the window) or a
// test; what is injected takes effect on the engine's next frame.
// Thread rule: main thread only. Lifetime: process-wide; Reset() clears everything.
#pragma once

#include "engine/core/Math.h"
#include "engine/input/KeyCode.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

// Touches (count, position, phase), the mouse position and buttons, the keyboard's keys (held, went
// down or up this frame), the mouse wheel's movement this frame and the text typed this frame. The
// edges (down, up, wheel, text) last for the one frame that follows their injection.
class Input {
public:
    static constexpr int MOUSE_BUTTONS = 3;
    static constexpr size_t MAX_TOUCHES = 10;
    static constexpr size_t MAX_TEXT_PER_FRAME = 4096;
    static constexpr float MAX_SCROLL_PER_FRAME = 10000.0f; // notches each way, so sums stay finite

    static int TouchCount();
    // Index outside [0, TouchCount()): std::out_of_range.
    static Touch GetTouch(int index);
    static Vector3 MousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static const std::string& InputString();
    // Key codes outside the enumeration are never held.
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    // The wheel's movement this frame in notches: y > 0 away from the user, x > 0 to the right.
    static Vector2 MouseScrollDelta();

    // Injection. The touches of the coming frames (at most MAX_TOUCHES are kept).
    static void SetTouches(std::vector<Touch> touches);
    static void SetMousePosition(const Vector2& position);
    static void SetMouseButton(int button, bool down);
    static void SetKey(KeyCode key, bool down);
    // Every held key goes up (the window lost the keyboard: no key stays stuck down).
    static void ReleaseKeys();
    // Wheel movement: added to the coming frame's, each axis kept within MAX_SCROLL_PER_FRAME;
    // values that are not finite are ignored.
    static void AddScroll(const Vector2& delta);
    // Text typed: appended to the coming frame's text, cut at MAX_TEXT_PER_FRAME bytes.
    static void AddText(std::string_view text);
    static void Reset();
};

} // namespace engine
