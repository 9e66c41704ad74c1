// A button inside a scroll list whose drags move the list, as if the drag had started on the list,
// and which a click ending a scroll drag does not press.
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
    // True while no scroll drag is under way, or while the game logic has taken the drag over: it
    // may set it while a drag runs, and from then on each drag event ends the list's drag and goes
    // to the onDrag listeners.
    static bool& StopScroll;

    ButtonDragComponent() = default;
    // A copy (from a template) finds its own scroll view and starts with no listeners.
    ButtonDragComponent(const ButtonDragComponent& other);

    DragCallback onBeginDrag;
    DragCallback onDrag;
    DragCallback onEndDrag;
    // The scroll view of the button's great-grandparent, which its drags are passed on to.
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
