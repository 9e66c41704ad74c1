#include "engine/input/Input.h"

#include "engine/core/Engine.h"

#include <array>
#include <stdexcept>

namespace engine {

namespace {

struct State {
    std::vector<Touch> touches;
    uint64_t touchesFrom = 0;
    std::vector<Touch> previousTouches;
    Vector2 mouse;
    std::array<bool, Input::MOUSE_BUTTONS> held{};
    std::array<uint64_t, Input::MOUSE_BUTTONS> downFrame{};
    std::array<uint64_t, Input::MOUSE_BUTTONS> upFrame{};
    std::array<bool, Input::MOUSE_BUTTONS> heldBefore{};
    std::array<uint64_t, Input::MOUSE_BUTTONS> heldFrom{};
    std::string text;
    uint64_t textFrame = 0;
};

State& S() {
    static State state;
    return state;
}

uint64_t Frame() {
    Engine* e = Engine::Current();
    return e ? static_cast<uint64_t>(e->Time().frameCount) : 0;
}

// What is injected now belongs to the next frame, whether or not a frame is running.
uint64_t ComingFrame() { return Frame() + 1; }

bool ValidButton(int b) { return b >= 0 && b < Input::MOUSE_BUTTONS; }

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

bool Input::GetMouseButton(int b) {
    if (!ValidButton(b)) return false;
    State& s = S();
    return Frame() >= s.heldFrom[b] ? s.held[b] : s.heldBefore[b];
}

bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && S().downFrame[b] == Frame() && Frame() != 0; }

bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && S().upFrame[b] == Frame() && Frame() != 0; }

const std::string& Input::InputString() {
    static const std::string empty;
    return S().textFrame == Frame() && Frame() != 0 ? S().text : empty;
}

void Input::SetTouches(std::vector<Touch> touches) {
    State& s = S();
    if (touches.size() > MAX_TOUCHES) touches.resize(MAX_TOUCHES);
    s.previousTouches = VisibleTouches();
    s.touches = std::move(touches);
    s.touchesFrom = ComingFrame();
}

void Input::SetMousePosition(const Vector2& position) { S().mouse = position; }

void Input::SetMouseButton(int b, bool down) {
    if (!ValidButton(b)) return;
    State& s = S();
    s.heldBefore[b] = GetMouseButton(b);
    if (s.held[b] == down && s.heldFrom[b] <= ComingFrame()) return;
    s.held[b] = down;
    s.heldFrom[b] = ComingFrame();
    (down ? s.downFrame : s.upFrame)[b] = ComingFrame();
}

void Input::AddText(std::string_view text) {
    State& s = S();
    if (s.textFrame != ComingFrame()) {
        s.text.clear();
        s.textFrame = ComingFrame();
    }
    size_t room = MAX_TEXT_PER_FRAME - s.text.size();
    if (text.size() > room) {
        text = text.substr(0, room);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.remove_suffix(1); // a cut lead byte
    }
    s.text.append(text);
}

void Input::Reset() { S() = State{}; }

} // namespace engine
