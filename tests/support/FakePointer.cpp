#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace testsupport {

namespace {

// The window's title as a window manager shows it: the UTF-8 name SDL and GTK set, else the
// older Latin-1 one.
std::string TitleOf(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 8)
        title.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

} // namespace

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

std::optional<std::pair<int, int>> FakePointer::WindowOrigin(const std::string& title, int width, int height) {
    if (!m_Display) return std::nullopt;
    Display* d = static_cast<Display*>(m_Display);
    const Window root = DefaultRootWindow(d);
    // Breadth first over the tree (toolkits may nest their windows), a bounded number of windows.
    std::vector<Window> pending{root};
    std::optional<std::pair<int, int>> origin;
    for (size_t next = 0; next < pending.size() && next < 4096 && !origin; ++next) {
        Window parent = 0, rootReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, pending[next], &rootReturn, &parent, &children, &count)) continue;
        for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
        if (children != nullptr) XFree(children);
        if (next == 0) continue;
        const Window w = pending[next];
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable ||
            attributes.width != width || attributes.height != height)
            continue;
        if (TitleOf(d, w) != title) continue;
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) origin = std::make_pair(x, y);
    }
    return origin;
}

} // namespace testsupport
