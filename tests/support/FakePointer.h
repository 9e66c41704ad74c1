// Moves the pointer, presses its buttons (4 and 5 turn the wheel up and down) and the keyboard's
// keys on an X display through the XTest extension, as a user would, for tests of windows. Keeps Xlib's macros out of
// the tests. Thread rule: one owner thread. Lifetime: the display connection lives with the helper.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace testsupport {

class FakePointer {
public:
    explicit FakePointer(const std::string& display);
    ~FakePointer();
    FakePointer(const FakePointer&) = delete;
    FakePointer& operator=(const FakePointer&) = delete;

    bool Connected() const { return m_Display != nullptr; }
    void MoveTo(int x, int y);          // screen points
    void Button(int button, bool down); // 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down
    // A key by its X keysym name ("space", "a", "BackSpace"); false when the display has no such key.
    bool Key(const char* keysym, bool down);
    // Asks the top-level window under the pointer to close, as a window manager's close button
    // does (WM_DELETE_WINDOW); false when no window is there.
    bool CloseWindowUnderPointer();
    // The screen point of the top-left corner of the mapped top-level window with this title and
    // size (a program may show several windows of one title); nothing when there is none.
    std::optional<std::pair<int, int>> WindowOrigin(const std::string& title, int width, int height);

private:
    void* m_Display = nullptr;
};

} // namespace testsupport
