/*
 * Drives the press, drag, click and scroll events of the UI from the frame's touches or mouse.
 * Process keeps one PointerEventData per finger, plus one for the mouse, from press to release;
 * Press records the objects involved, Move updates position and drag state, and Release finishes
 * the gesture. The objects are reached through handles that are read again after handlers have
 * run, since a handler may destroy them. Awake systems share one list, from which Current picks.
 */
#include "engine/ui/EventSystem.h"

#include "engine/input/Input.h"
#include "engine/runtime/Engine.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"

#include <vector>

namespace engine {

namespace {
std::vector<WeakRef<EventSystem>>& Systems() {
    static std::vector<WeakRef<EventSystem>> systems;
    return systems;
}
constexpr int MOUSE_POINTER = -1;
} // namespace

// Drops handles of dead systems, then takes the first active one in the order they awoke. With
// none active it still returns the first of the list, so the result may be a disabled system.
EventSystem* EventSystem::Current() {
    auto& all = Systems();
    std::erase_if(all, [](const WeakRef<EventSystem>& s) { return !s; });
    for (auto& s : all)
        if (s->IsActiveAndEnabled()) return s.Get();
    return all.empty() ? nullptr : all.front().Get();
}

void EventSystem::OnAwake() { Systems().emplace_back(this); }

void EventSystem::OnDestroy() {
    std::erase_if(Systems(), [this](const WeakRef<EventSystem>& s) { return !s || s.Get() == this; });
}

GameObject* EventSystem::Raycast(const Vector2& position) {
    Graphic* g = GraphicRaycaster::RaycastTop(GetEngine(), position);
    return g ? &g->GetGameObject() : nullptr;
}

void EventSystem::Process() {
    if (Input::TouchCount() > 0) {
        for (int i = 0; i < Input::TouchCount(); ++i) {
            Touch t = Input::GetTouch(i);
            // Creates the entry when the finger is new. References into a std::map survive inserts
            // of other keys, so e stays valid until its own erase.
            PointerEventData& e = m_Pointers[t.fingerId];
            e.pointerId = t.fingerId;
            if (t.phase == TouchPhase::Began) {
                // A finger id can be reused, so the state of an earlier touch is wiped; the id has
                // to be set again afterwards.
                e = PointerEventData{};
                e.pointerId = t.fingerId;
                e.position = t.position;
                Press(e);
            } else {
                Move(e, t.position);
            }
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
                Release(e);
                m_Pointers.erase(t.fingerId);
            }
        }
        return;
    }
    const Vector2 mouse{Input::MousePosition().x, Input::MousePosition().y};
    PointerEventData& e = m_Pointers[MOUSE_POINTER];
    if (Input::GetMouseButtonDown(0)) {
        e = PointerEventData{};
        e.position = mouse;
        Press(e);
    } else if (Input::GetMouseButton(0) || Input::GetMouseButtonUp(0)) {
        // The frame of the button's release moves too, so Release judges the click by the final
        // position.
        Move(e, mouse);
    } else {
        e.position = mouse;
    }
    Scroll(e);
    // Not an else branch: a button pressed and released within one frame gets both Press and
    // Release.
    if (Input::GetMouseButtonUp(0)) {
        Release(e);
        m_Pointers.erase(MOUSE_POINTER);
    }
}

void EventSystem::Scroll(PointerEventData& e) {
    e.scrollDelta = Input::MouseScrollDelta();
    if (e.scrollDelta.x == 0 && e.scrollDelta.y == 0) return;
    ExecuteEvents::ExecuteHierarchy<IScrollHandler>(Raycast(e.position), [&](IScrollHandler& h) { h.OnScroll(e); });
}

void EventSystem::Press(PointerEventData& e) {
    e.pressPosition = e.position;
    e.delta = {0, 0};
    e.eligibleForClick = true;
    e.dragging = false;
    GameObject* hit = Raycast(e.position);
    e.pointerEnter = hit;
    e.rawPointerPress = hit;
    GameObject* press =
        ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(hit, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
    // An object that handles only clicks takes no down event, yet it must be remembered here for
    // Release to click it.
    if (!press) press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);
    e.pointerPress = press;
    e.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(hit);
    // A press on empty space leaves both null and so clears the selection.
    m_Selected = press ? press : hit;
}

void EventSystem::Move(PointerEventData& e, const Vector2& position) {
    e.delta = position - e.position;
    e.position = position;
    e.pointerEnter = Raycast(position);
    GameObject* drag = e.pointerDrag.Get();
    // The distance counts from the press point, not from the last frame: with a threshold of 10,
    // steps of 6 and 5 pixels in one direction start the drag on the second, at 11.
    if (drag && !e.dragging && (position - e.pressPosition).Length() >= static_cast<float>(m_DragThreshold)) {
        e.dragging = true;
        ExecuteEvents::Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
        // The drag belongs to another object: the press no longer ends in a click there.
        if (GameObject* press = e.pointerPress.Get(); press && press != drag) {
            ExecuteEvents::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
            e.eligibleForClick = false;
            e.pointerPress = nullptr;
        }
    }
    // The frame that begins a drag also sends its first OnDrag if the pointer moved. The target is
    // read again because OnBeginDrag may have destroyed it.
    if (e.dragging && (e.delta.x != 0 || e.delta.y != 0))
        if (GameObject* d = e.pointerDrag.Get())
            ExecuteEvents::Execute<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(e); });
}

void EventSystem::Release(PointerEventData& e) {
    GameObject* press = e.pointerPress.Get();
    if (press) ExecuteEvents::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
    // The handler is looked up afresh from the object now under the pointer, so pressing one child
    // of a button and releasing over another still clicks the button.
    GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(e.pointerEnter.Get());
    if (press && e.eligibleForClick && press == clickHandler) {
        ++e.clickCount;
        ExecuteEvents::Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
    }
    if (e.dragging)
        if (GameObject* d = e.pointerDrag.Get())
            ExecuteEvents::Execute<IEndDragHandler>(d, [&](IEndDragHandler& h) { h.OnEndDrag(e); });
    e.dragging = false;
    e.pointerPress = nullptr;
    e.pointerDrag = nullptr;
}

} // namespace engine
