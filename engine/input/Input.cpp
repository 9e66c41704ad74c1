/*
 * Keeps one process-wide record of touches, mouse, keys, scroll and typed text, and shows it to
 * the game in step with frames. Setters stamp touches, button and key changes, scroll and text
 * with the coming frame's number; getters compare that stamp with the current frame. Level states
 * such as a held key also keep their earlier value, so readers in the running frame are
 * undisturbed by an injection in the middle of it. Edges need no clearing, because their stamp
 * stops matching once the frame count moves on. The mouse position has no stamp and is read back
 * as soon as it is set.
 */
#include "engine/input/Input.h"

#include "engine/core/ProcessState.h"

#include "engine/runtime/Engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {

constexpr size_t KEYS = static_cast<size_t>(KeyCode::KEY_CODE_COUNT);

// A mouse button or a key: held from a frame on, and the frames it last went down and up.
struct Switch {
    bool held = false;
    bool heldBefore = false; // what frames before heldFrom see
    uint64_t heldFrom = 0;
    uint64_t downFrame = 0;
    uint64_t upFrame = 0;
};

struct State {
    std::vector<Touch> touches;
    uint64_t touchesFrom = 0;
    std::vector<Touch> previousTouches;
    Vector2 mouse;
    std::array<Switch, Input::MOUSE_BUTTONS> buttons{};
    std::array<Switch, KEYS> keys{};
    std::string text;
    uint64_t textFrame = 0;
    Vector2 scroll;
    uint64_t scrollFrame = 0;
};

State& S() { return ProcessState::Slot<State>(); }

uint64_t Frame() {
    Engine* e = Engine::Current();
    return e ? static_cast<uint64_t>(e->Time().frameCount) : 0;
}

// What is injected now belongs to the next frame, whether or not a frame is running.
uint64_t ComingFrame() { return Frame() + 1; }

bool ValidButton(int b) { return b >= 0 && b < Input::MOUSE_BUTTONS; }

// Code 0 is refused along with negative codes and those from KEYS up, so the cast to an array
// index stays in range.
bool ValidKey(KeyCode k) { return static_cast<int>(k) > 0 && static_cast<size_t>(k) < KEYS; }

bool Held(const Switch& s) { return Frame() >= s.heldFrom ? s.held : s.heldBefore; }

// Both edges of a press and release injected before one frame are seen in that frame.
void Set(Switch& s, bool down) {
    // Must run before held is overwritten. Press and release during frame 10: heldBefore stays
    // false, both edges are stamped 11, and in frame 11 GetKeyDown and GetKeyUp are true while
    // GetKey is false.
    s.heldBefore = Held(s);
    // A repeated press gives no new edge. The second test matters when the frame count has
    // dropped, as it does to 0 without an engine: a heldFrom of 500 would hide the press for long,
    // so it is stamped again.
    if (s.held == down && s.heldFrom <= ComingFrame()) return;
    s.held = down;
    s.heldFrom = ComingFrame();
    (down ? s.downFrame : s.upFrame) = ComingFrame();
}

// Frame 0 is excluded because unused stamps are 0 too and would otherwise report an edge on every
// key.
bool WentThisFrame(uint64_t frame) { return frame == Frame() && Frame() != 0; }

const std::vector<Touch>& VisibleTouches() {
    State& s = S();
    return Frame() >= s.touchesFrom ? s.touches : s.previousTouches;
}

} // namespace

int Input::TouchCount() { return static_cast<int>(VisibleTouches().size()); }

Touch Input::GetTouch(int index) {
    const auto& t = VisibleTouches();
    if (index < 0 || static_cast<size_t>(index) >= t.size())
        throw std::out_of_range("touch " + std::to_string(index) + " of " + std::to_string(t.size()));
    return t[static_cast<size_t>(index)];
}

Vector3 Input::MousePosition() { return {S().mouse.x, S().mouse.y, 0}; }

bool Input::GetMouseButton(int b) { return ValidButton(b) && Held(S().buttons[b]); }

bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && WentThisFrame(S().buttons[b].downFrame); }

bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && WentThisFrame(S().buttons[b].upFrame); }

bool Input::GetKey(KeyCode k) { return ValidKey(k) && Held(S().keys[static_cast<size_t>(k)]); }

bool Input::GetKeyDown(KeyCode k) { return ValidKey(k) && WentThisFrame(S().keys[static_cast<size_t>(k)].downFrame); }

bool Input::GetKeyUp(KeyCode k) { return ValidKey(k) && WentThisFrame(S().keys[static_cast<size_t>(k)].upFrame); }

Vector2 Input::MouseScrollDelta() { return WentThisFrame(S().scrollFrame) ? S().scroll : Vector2{}; }

const std::string& Input::InputString() {
    static const std::string empty;
    return S().textFrame == Frame() && Frame() != 0 ? S().text : empty;
}

void Input::SetTouches(std::vector<Touch> touches) {
    State& s = S();
    if (touches.size() > MAX_TOUCHES) touches.resize(MAX_TOUCHES);
    // Saved before touches is replaced. On a second call in the same frame this yields
    // previousTouches itself, so the running frame's view survives and the later list wins.
    s.previousTouches = VisibleTouches();
    s.touches = std::move(touches);
    s.touchesFrom = ComingFrame();
}

void Input::SetMousePosition(const Vector2& position) { S().mouse = position; }

void Input::SetMouseButton(int b, bool down) {
    if (ValidButton(b)) Set(S().buttons[b], down);
}

void Input::SetKey(KeyCode k, bool down) {
    if (ValidKey(k)) Set(S().keys[static_cast<size_t>(k)], down);
}

void Input::ReleaseKeys() {
    // Tests held rather than Held(), so a press still waiting for the coming frame is released as
    // well.
    for (Switch& key : S().keys)
        if (key.held) Set(key, false);
}

void Input::AddScroll(const Vector2& delta) {
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
    State& s = S();
    if (s.scrollFrame != ComingFrame()) {
        s.scroll = {};
        s.scrollFrame = ComingFrame();
    }
    // Clamping the addend first bounds what one call can do: -50000 on a sum of 10000 gives 0, not
    // -10000.
    auto add = [](float sum, float more) {
        return std::clamp(sum + std::clamp(more, -Input::MAX_SCROLL_PER_FRAME, Input::MAX_SCROLL_PER_FRAME),
                          -Input::MAX_SCROLL_PER_FRAME, Input::MAX_SCROLL_PER_FRAME);
    };
    s.scroll = {add(s.scroll.x, delta.x), add(s.scroll.y, delta.y)};
}

void Input::AddText(std::string_view text) {
    State& s = S();
    if (s.textFrame != ComingFrame()) {
        s.text.clear();
        s.textFrame = ComingFrame();
    }
    size_t room = MAX_TEXT_PER_FRAME - s.text.size();
    if (text.size() > room) {
        // The cut must not leave part of a UTF-8 character: with room for 2 bytes, "a" followed by
        // a three-byte character shrinks to "a".
        text = text.substr(0, room);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.remove_suffix(1); // a cut lead byte
    }
    s.text.append(text);
}

void Input::Reset() { S() = State{}; }

} // namespace engine
