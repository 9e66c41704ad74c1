#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

FakePointer::FakePointer(const std::string& display) : m_Display(XOpenDisplay(display.c_str())) {}

FakePointer::~FakePointer() {
    if (m_Display) XCloseDisplay(static_cast<Display*>(m_Display));
}

void FakePointer::MoveTo(int x, int y) {
    if (!m_Display) return;
    XTestFakeMotionEvent(static_cast<Display*>(m_Display), -1, x, y, 0);
    XFlush(static_cast<Display*>(m_Display));
}

void FakePointer::Button(int button, bool down) {
    if (!m_Display) return;
    XTestFakeButtonEvent(static_cast<Display*>(m_Display), static_cast<unsigned>(button), down ? True : False, 0);
    XFlush(static_cast<Display*>(m_Display));
}

} // namespace testsupport
