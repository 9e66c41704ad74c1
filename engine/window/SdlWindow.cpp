#include "engine/window/SdlWindow.h"

#include "engine/core/Log.h"
#include "engine/device/Application.h"
#include "engine/device/Screen.h"
#include "engine/input/Input.h"
#include "engine/render/RenderError.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"

#include <SDL.h>
#include <SDL_syswm.h>
// Xlib (through SDL_syswm.h) defines None as a macro; the engine's key codes have a None.
#undef None
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <poll.h>
#include <vector>

namespace engine {

namespace {

// The GL driver keeps allocations of its own for the process and is unloaded when the video
// subsystem goes, after which the leak checker of sanitizer builds can neither name nor suppress
// them: while the window is open, allocations of this thread are not counted as leaks.
struct DriverAllocationsIgnored {
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker counts disables per thread, so this object must be created and destroyed on
    // the same thread.
    DriverAllocationsIgnored() { __lsan_disable(); }
    ~DriverAllocationsIgnored() { __lsan_enable(); }
#endif
};

} // namespace

// Lives behind a pointer so that the header needs no SDL types. A touch is keyed by SDL's finger
// id and stays in the map for one frame after it ends; nextFinger hands out the small ids the
// engine sees.
struct SdlWindow::State {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int connection = -1; // the display connection's descriptor, for the idle wait
    double refreshRate = 60.0;
    std::map<SDL_FingerID, Touch> touches;
    int nextFinger = 0;
    std::unique_ptr<DriverAllocationsIgnored> driverAllocations;
};

namespace {

// Nothing after a call to this runs, so Open releases what it has made before calling it.
[[noreturn]] void Fail(const std::string& step) {
    throw RenderError("no window: " + step + " failed (" + SDL_GetError() + ")");
}

// Other buttons give -1, which HandleEvents takes as a button to skip.
int MouseButtonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

KeyCode KeyFromSdl(SDL_Keycode key) {
    // Printable keys keep their ASCII value in both namings.
    if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) return static_cast<KeyCode>(key);
    switch (key) {
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_QUOTE: return KeyCode::Quote;
    case SDLK_COMMA: return KeyCode::Comma;
    case SDLK_MINUS: return KeyCode::Minus;
    case SDLK_PERIOD: return KeyCode::Period;
    case SDLK_SLASH: return KeyCode::Slash;
    case SDLK_SEMICOLON: return KeyCode::Semicolon;
    case SDLK_EQUALS: return KeyCode::Equals;
    case SDLK_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDLK_BACKSLASH: return KeyCode::Backslash;
    case SDLK_RIGHTBRACKET: return KeyCode::RightBracket;
    case SDLK_BACKQUOTE: return KeyCode::BackQuote;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    default: break;
    }
    // Both namings number F1 to F12 in one run, so the offset carries over: F5 is 4 past SDLK_F1
    // and becomes KeyCode::F1 + 4.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + static_cast<int>(key - SDLK_F1));
    return KeyCode::None;
}

// Keys that edit text reach the text stream as the control characters text fields read.
void TypeControlKey(SDL_Keycode key) {
    if (key == SDLK_BACKSPACE) Input::AddText("\b");
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) Input::AddText("\n");
}

} // namespace

// The default close action is set here, before any window exists, so an owner can replace it
// before or after Open.
SdlWindow::SdlWindow(Engine& engine) : m_Engine(engine), m_State(std::make_unique<State>()) {
    OnClose = [this] { m_Engine.Stop(); };
}

SdlWindow::~SdlWindow() { Close(); }

// A variable that is set but empty counts as unset. This only reads the environment, so it can run
// before SDL is started.
bool SdlWindow::DisplayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool SdlWindow::ProbeVideo() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool SdlWindow::IsOpen() const { return m_State->window != nullptr; }

void SdlWindow::Open(const std::string& title, int width, int height) {
    // While a window is open a second call changes nothing; its title and size are ignored.
    if (IsOpen()) return;
    // Must come before SDL starts, so that what the driver allocates while loading is covered too.
    // Every failure path below and Close reset it.
    m_State->driverAllocations = std::make_unique<DriverAllocationsIgnored>();
    // GL calls go through the GLES library, which follows EGL's current context.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Otherwise SDL would catch SIGINT and SIGTERM itself and turn them into SDL_QUIT events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        m_State->driverAllocations.reset();
        Fail("starting the video subsystem");
    }
    // The attributes must be set before SDL_CreateWindow, which picks the window's pixel format
    // from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    State& s = *m_State;
    s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.driverAllocations.reset();
        Fail("SDL_CreateWindow");
    }
    s.context = SDL_GL_CreateContext(s.window);
    if (!s.context) {
        // Undo in reverse order: window, video subsystem, leak exemption. The pointer is nulled so
        // that IsOpen stays false and a later Open can try again.
        SDL_DestroyWindow(s.window);
        s.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.driverAllocations.reset();
        Fail("creating an OpenGL ES 3 context");
    }
    // Vertical sync; the render service draws only the frames due at the display's rate anyway.
    if (SDL_GL_SetSwapInterval(1) != 0) Log::Info(std::string("window: no vertical sync (") + SDL_GetError() + ")");
    // SDL reports a rate of 0 when it does not know it; the default of 60 then stays.
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(s.window, &mode) == 0 && mode.refresh_rate > 0) s.refreshRate = mode.refresh_rate;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo refuses a struct whose version field is not filled in first.
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    // On other video drivers the descriptor stays -1, and PrepareWait then adds nothing to wait
    // on.
    if (SDL_GetWindowWMInfo(s.window, &info) && info.subsystem == SDL_SYSWM_X11)
        s.connection = XConnectionNumber(info.info.x11.display);
#endif
    SDL_StartTextInput();
    // Screen gets its real size before the render service is handed the surface.
    UpdateScreen();
    m_Render = &m_Engine.GetService<RenderService>();
    m_Render->AttachSurface(this);
    Log::Info("window: " + std::to_string(PixelWidth()) + " x " + std::to_string(PixelHeight()) + " pixels at " +
              std::to_string(static_cast<int>(s.refreshRate)) + " Hz");
}

// Takes down in the reverse order of Open: detach first, so that the render service no longer
// holds a surface whose context is about to go, then context, window and subsystem. Calling it
// again does nothing, which lets the destructor follow an explicit Close.
void SdlWindow::Close() {
    State& s = *m_State;
    if (!s.window) return;
    // During the engine's teardown the render service may be gone already; it detached us then.
    if (m_Render) m_Render->AttachSurface(nullptr);
    m_Render = nullptr;
    SDL_StopTextInput();
    SDL_GL_DeleteContext(s.context);
    SDL_DestroyWindow(s.window);
    s.context = nullptr;
    s.window = nullptr;
    s.connection = -1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.driverAllocations.reset();
}

void SdlWindow::MakeCurrent() {
    if (!m_State->window) return;
    // Other GL users of the process (the browser engine) switch the thread's context without SDL
    // knowing, and SDL skips a switch to what it believes is current: release it first.
    SDL_GL_MakeCurrent(m_State->window, nullptr);
    // Throws RenderError when the switch fails, unlike the closed-window case above, which returns
    // quietly.
    if (SDL_GL_MakeCurrent(m_State->window, m_State->context) != 0) Fail("SDL_GL_MakeCurrent");
}

int SdlWindow::PixelWidth() const {
    int w = 0, h = 0;
    if (m_State->window) SDL_GL_GetDrawableSize(m_State->window, &w, &h);
    // At least 1, even with no window or a zero-sized one, so that callers can divide by it.
    return std::max(1, w);
}

int SdlWindow::PixelHeight() const {
    int w = 0, h = 0;
    if (m_State->window) SDL_GL_GetDrawableSize(m_State->window, &w, &h);
    return std::max(1, h);
}

void SdlWindow::Present() {
    if (m_State->window) SDL_GL_SwapWindow(m_State->window);
}

double SdlWindow::RefreshRate() const { return m_State->refreshRate; }

std::pair<int, int> SdlWindow::ScreenPosition() const {
    int x = 0, y = 0;
    if (m_State->window) SDL_GetWindowPosition(m_State->window, &x, &y);
    return {x, y};
}

// Publishes pixel size and density; needs an open window. Scale is pixels per point: a window 1280
// points wide with 2560 pixels has scale 2, so without a known display density the result is 96 *
// 2 = 192. HandleEvents calls this again when the size or the display changes.
void SdlWindow::UpdateScreen() {
    State& s = *m_State;
    Screen::SetResolution(PixelWidth(), PixelHeight());
    float ddpi = 0, hdpi = 0, vdpi = 0;
    const int display = SDL_GetWindowDisplayIndex(s.window);
    int points = 0, unused = 0;
    SDL_GetWindowSize(s.window, &points, &unused);
    const float scale = points > 0 ? static_cast<float>(PixelWidth()) / static_cast<float>(points) : 1.0f;
    if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) == 0 && ddpi > 0)
        Application::SetScreenDpi(ddpi * scale);
    else
        Application::SetScreenDpi(96.0f * scale);
}

void SdlWindow::OnFrame() {
    if (IsOpen()) HandleEvents();
}

// Pumping moves what has arrived on the connection into SDL's queue, after which the descriptor
// may have nothing left to read. Polling it alone would then sleep over waiting events, so a
// non-empty queue cuts the wait to zero. The peek leaves the events in place for HandleEvents.
void SdlWindow::PrepareWait(WaitSet& set) {
    if (!IsOpen()) return;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) set.LimitSeconds(0);
    if (m_State->connection >= 0) set.Add(m_State->connection, POLLIN);
}

void SdlWindow::HandleEvents() {
    State& s = *m_State;
    // Window coordinates have y down and are in points; the engine's are pixels with y up.
    int points = 0, pointsHigh = 0;
    SDL_GetWindowSize(s.window, &points, &pointsHigh);
    const float scale = points > 0 ? static_cast<float>(PixelWidth()) / static_cast<float>(points) : 1.0f;
    // With scale 2 and 1440 pixels of height, the window point (100, 50) becomes (200, 1340).
    auto toEngine = [&](float x, float y) { return Vector2{x * scale, static_cast<float>(PixelHeight()) - y * scale}; };
    bool touchesChanged = false;
    // Age the touches before reading new events, so that each phase and delta set below lasts
    // exactly one frame.
    for (auto it = s.touches.begin(); it != s.touches.end();) {
        // Ended touches were reported for one frame; moved ones become stationary.
        if (it->second.phase == TouchPhase::Ended || it->second.phase == TouchPhase::Canceled) {
            it = s.touches.erase(it);
            touchesChanged = true;
            continue;
        }
        if (it->second.phase != TouchPhase::Stationary) touchesChanged = true;
        it->second.phase = TouchPhase::Stationary;
        it->second.deltaPosition = {};
        ++it;
    }
    SDL_Event e;
    // Events beyond the limit stay queued for the next frame, and PrepareWait sees them and does
    // not sleep.
    int handled = 0;
    // Bounded, so an event flood cannot hold the frame.
    while (handled++ < 1024 && SDL_PollEvent(&e)) {
        switch (e.type) {
        // Closing the only window can bring both this event and SDL_WINDOWEVENT_CLOSE, so OnClose
        // must bear being called twice.
        case SDL_QUIT:
            if (OnClose) OnClose();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE && OnClose) OnClose();
            // Key releases after this go elsewhere: none may stay down here.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Input::ReleaseKeys();
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                UpdateScreen();
            break;
        // SDL also makes mouse events out of touches; they are skipped here and below, as the
        // finger events already report them.
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                Input::SetMousePosition(toEngine(float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            // The position goes first, so that a press is seen where it happened even with no
            // motion event before it.
            Input::SetMousePosition(toEngine(float(e.button.x), float(e.button.y)));
            if (int b = MouseButtonIndex(e.button.button); b >= 0)
                Input::SetMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger coordinates run from 0 to 1 with y down: (0.25, 0.25) in an 800 x 600 pixel
            // window becomes (200, 450).
            const Vector2 at{e.tfinger.x * static_cast<float>(PixelWidth()),
                             (1.0f - e.tfinger.y) * static_cast<float>(PixelHeight())};
            auto it = s.touches.find(e.tfinger.fingerId);
            if (it == s.touches.end()) {
                // At most ten touches are tracked. A finger refused at its press stays unknown, so
                // its later motion and release are dropped here too.
                if (e.type != SDL_FINGERDOWN || s.touches.size() >= 10) break;
                Touch t;
                t.fingerId = s.nextFinger++;
                t.position = at;
                t.phase = TouchPhase::Began;
                s.touches.emplace(e.tfinger.fingerId, t);
            } else {
                // Several motions in one frame add up: from x 10 to 14 to 20 the delta is 4 + 6 =
                // 10. A touch that moves in the frame it began keeps the phase Began, so its start
                // is still reported.
                it->second.deltaPosition = it->second.deltaPosition + (at - it->second.position);
                it->second.position = at;
                if (e.type == SDL_FINGERUP)
                    it->second.phase = TouchPhase::Ended;
                else if (it->second.phase != TouchPhase::Began)
                    it->second.phase = TouchPhase::Moved;
            }
            touchesChanged = true;
            break;
        }
        case SDL_MOUSEWHEEL:
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            // Flipped means that SDL reports the values with the opposite sign; negating them
            // gives one direction for all devices.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                Input::AddScroll({-e.wheel.preciseX, -e.wheel.preciseY});
            else
                Input::AddScroll({e.wheel.preciseX, e.wheel.preciseY});
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat changes no key state but types again.
            if (e.type == SDL_KEYDOWN) TypeControlKey(e.key.keysym.sym);
            // An unmapped key arrives here as KeyCode::None.
            if (e.key.repeat == 0) Input::SetKey(KeyFromSdl(e.key.keysym.sym), e.type == SDL_KEYDOWN);
            break;
        // Typed characters come through here after keyboard layout and input method; SDL sends no
        // text for Backspace or Return, hence TypeControlKey.
        case SDL_TEXTINPUT: Input::AddText(e.text.text); break;
        default: break;
        }
    }
    // A finger held still is sent once more as Stationary and then not again until something
    // changes. When the last touch is erased, the empty list is sent, which clears it from Input.
    if (touchesChanged) {
        std::vector<Touch> list;
        for (const auto& [id, t] : s.touches) list.push_back(t);
        Input::SetTouches(list);
    }
    // Ids start again from 0 only when no touch is left. An ended one still counts until the next
    // frame erases it, so its id is not reused while it is being reported.
    if (s.touches.empty()) s.nextFinger = 0;
}

} // namespace engine
