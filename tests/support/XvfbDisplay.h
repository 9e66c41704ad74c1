// A private X display for tests of the real web view and of windows: Xvfb started on a free
// display number that it picks itself (-displayfd), with a fixed screen size the page can measure
// (or one large enough for the window under test), stopped with the helper. Shared() is one display for the whole test
// process, since GTK opens a display only once per process; a test that runs the launcher as a child starts its own.
// Thread rule: one owner thread. Lifetime: the display lives as long as the helper.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class XvfbDisplay {
public:
    static constexpr int WIDTH = 1280;
    static constexpr int HEIGHT = 1024;

    XvfbDisplay() : XvfbDisplay(WIDTH, HEIGHT) {}
    XvfbDisplay(int width, int height);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // False when Xvfb is missing or did not start; Error() says why.
    bool Running() const { return m_Pid > 0; }
    const std::string& Error() const { return m_Error; }
    // ":N"
    const std::string& Name() const { return m_Name; }

    // The process's display, started on first use and exported as DISPLAY (WAYLAND_DISPLAY is
    // cleared so GTK takes it).
    static XvfbDisplay& Shared();

private:
    pid_t m_Pid = -1;
    std::string m_Name;
    std::string m_Error;
};

// Leak reports of GTK, GLib, fontconfig and the browser engine, which keep process-wide state
// until exit, in LeakSanitizer's suppression form (for a child started under the sanitizers).
const char* GtkLeakSuppressions();

} // namespace testsupport
