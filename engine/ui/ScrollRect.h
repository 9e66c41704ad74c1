// A scroll view: dragging moves its content (a rect transform below it) with the pointer, along
// the axes that are switched on, and keeps it within bounds: content larger than the view cannot
// leave a gap at either edge, and content smaller than the view stays at its top-left. The drag
// handlers are public so that widgets inside the content can pass their drags on.
// Thread rule: main thread only. Lifetime: a component of its object (the view).
#pragma once

#include "engine/scene/Component.h"
#include "engine/ui/ChildRef.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class RectTransform;

class ScrollRect : public Cloneable<ScrollRect>, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    RectTransform* Content() const;
    void SetContent(RectTransform* content);
    WeakRef<RectTransform> ContentRef() const;
    void SetContentRef(WeakRef<RectTransform> target);
    bool Horizontal() const { return m_Horizontal; }
    void SetHorizontal(bool on) { m_Horizontal = on; }
    bool Vertical() const { return m_Vertical; }
    void SetVertical(bool on) { m_Vertical = on; }
    bool Dragging() const { return m_Dragging; }

    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;

    // Content position changes, with the new anchored position.
    UIEvent<Vector2> onValueChanged;

private:
    float CanvasScale() const;
    // Moves the content back inside the bounds.
    void Clamp(RectTransform& content);

    ChildRef<RectTransform> m_Content;
    bool m_Horizontal = true;
    bool m_Vertical = true;
    bool m_Dragging = false;
    Vector2 m_PointerStart;
    Vector2 m_ContentStart;
};

} // namespace engine
