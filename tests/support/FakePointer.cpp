/*
 * Sends synthetic pointer, button and key events to an X display over one connection, opened in
 * the constructor and cast back from void* where it is used. Without a connection the methods do
 * nothing or return false. Each request is flushed, since Xlib would otherwise hold it in its
 * output buffer.
 */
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
    // Screen -1 means the one the pointer is on; the final 0 asks for no delay.
    XTestFakeMotionEvent(static_cast<Display*>(m_Display), -1, x, y, 0);
    XFlush(static_cast<Display*>(m_Display));
}

void FakePointer::Button(int button, bool down) {
    if (!m_Display) return;
    XTestFakeButtonEvent(static_cast<Display*>(m_Display), static_cast<unsigned>(button), down ? True : False, 0);
    XFlush(static_cast<Display*>(m_Display));
}

bool FakePointer::Key(const char* keysym, bool down) {
    if (!m_Display) return false;
    Display* d = static_cast<Display*>(m_Display);
    const KeySym sym = XStringToKeysym(keysym);
    // A known keysym may still have no key on this keyboard; XKeysymToKeycode then gives 0 as
    // well.
    const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, down ? True : False, 0);
    XFlush(d);
    return true;
}

bool FakePointer::CloseWindowUnderPointer() {
    if (!m_Display) return false;
    Display* d = static_cast<Display*>(m_Display);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask) || !child) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = child;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // The window's client is asked to close itself, so true means the request was sent, not that
    // the window is gone.
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, child, False, NoEventMask, &e);
    XFlush(d);
    return true;
}

} // namespace testsupport
