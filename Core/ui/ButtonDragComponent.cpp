#include "Core/ui/ButtonDragComponent.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/core/ProcessState.h"
#include "engine/scene/GameObject.h"

namespace {

// The flag all such buttons share, held by the process-state owner.
struct ButtonDragState {
    bool StopScroll = false;
};

} // namespace

bool& ButtonDragComponent::StopScroll = engine::ProcessState::Slot<ButtonDragState>().StopScroll;

// Only the base part is copied; m_ListenersReady therefore starts false and holds back the
// listeners until OnAwake has run.
ButtonDragComponent::ButtonDragComponent(const ButtonDragComponent& other) : Cloneable(other) {}

void ButtonDragComponent::OnAwake() {
    StopScroll = true;
    engine::GameObject* o = &GetGameObject();
    for (int up = 0; up < 3; ++up) {
        o = o->Parent();
        if (!o)
            throw engine::MissingReferenceError("ButtonDragComponent on \"" + GetGameObject().Name() +
                                                "\" needs a great-grandparent (the scroll view's object)");
    }
    ScrollRect = o->GetComponent<engine::ScrollRect>();
    onBeginDrag = DragCallback();
    onDrag = DragCallback();
    onEndDrag = DragCallback();
    m_ListenersReady = true;
}

void ButtonDragComponent::OnBeginDrag(engine::PointerEventData& eventData) {
    if (engine::ScrollRect* scroll = ScrollRect.Get()) scroll->OnBeginDrag(eventData);
    StopScroll = false;
    if (m_ListenersReady) onBeginDrag.Invoke(eventData);
}

void ButtonDragComponent::OnDrag(engine::PointerEventData& eventData) {
    engine::ScrollRect* scroll = ScrollRect.Get();
    if (!scroll) return;
    if (!StopScroll) {
        scroll->OnDrag(eventData);
        return;
    }
    scroll->OnEndDrag(eventData);
    if (m_ListenersReady) onDrag.Invoke(eventData);
}

void ButtonDragComponent::OnEndDrag(engine::PointerEventData& eventData) {
    if (engine::ScrollRect* scroll = ScrollRect.Get(); scroll && !StopScroll) scroll->OnEndDrag(eventData);
    StopScroll = true;
    if (m_ListenersReady) onEndDrag.Invoke(eventData);
}

void ButtonDragComponent::OnPointerClick(engine::PointerEventData& eventData) {
    // StopScroll is false during a scroll drag, so the click is swallowed only if it arrives
    // before OnEndDrag sets the flag.
    if (StopScroll) Button::OnPointerClick(eventData);
}

void ButtonDragComponent::RegisterType() {
    engine::ComponentRegistry::Instance().Register<ButtonDragComponent>("ButtonDragComponent").Inherit("Button");
}
