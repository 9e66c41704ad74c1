// A button inside a scroll list: drags that start on it are passed on to the scroll view of its
// great-grandparent (so the list scrolls as if the drag had started on the list), and a click that
// ends a scroll drag does not press it. The game logic may take a drag over by setting StopScroll
// while it runs: from then on each drag event ends the list's drag and goes to the onDrag listeners.
// Thread rule: main thread only. Lifetime: a component of the button's object; StopScroll is shared,
// held by engine::ProcessState.
#pragma once

#include "Core/ui/DragCallback.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"

class ButtonDragComponent : public engine::Cloneable<ButtonDragComponent, engine::Button>,
                            public engine::IBeginDragHandler,
                            public engine::IDragHandler,
                            public engine::IEndDragHandler {
public:
    // True while no scroll drag is under way, or while the game logic has taken the drag over.
    static bool& StopScroll;

    ButtonDragComponent() = default;
    // A copy (from a template) finds its own scroll view and starts with no listeners.
    ButtonDragComponent(const ButtonDragComponent& other);

    DragCallback onBeginDrag;
    DragCallback onDrag;
    DragCallback onEndDrag;
    engine::WeakRef<engine::ScrollRect> ScrollRect;

    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;

    static void RegisterType();

protected:
    // Fails with MissingReferenceError when the button has fewer than three ancestors; its drags
    // then reach no listener.
    void OnAwake() override;

private:
    bool m_ListenersReady = false;
};
