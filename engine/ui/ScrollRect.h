// A scroll view: dragging (with the pointer) or the mouse wheel moves its content (a rect transform
// below it) along the axes that are switched on, and keeps it within bounds.
// Thread rule: main thread only. Lifetime: a component of its object (the view).
#pragma once

#include "engine/scene/Component.h"
#include "engine/ui/ChildRef.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class RectTransform;

// The bounds: content larger than the view cannot leave a gap at either edge, and content smaller
// than the view stays at its top-left.
class ScrollRect : public Cloneable<ScrollRect>,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    static constexpr float DEFAULT_SCROLL_SENSITIVITY = 20.0f;

    RectTransform* Content() const;
    void SetContent(RectTransform* content);
    WeakRef<RectTransform> ContentRef() const;
    void SetContentRef(WeakRef<RectTransform> target);
    bool Horizontal() const { return m_Horizontal; }
    void SetHorizontal(bool on) { m_Horizontal = on; }
    bool Vertical() const { return m_Vertical; }
    void SetVertical(bool on) { m_Vertical = on; }
    bool Dragging() const { return m_Dragging; }
    // Canvas units a wheel notch moves the content (wheel down shows what is below; a view that
    // scrolls only sideways takes the vertical wheel sideways).
    float ScrollSensitivity() const { return m_ScrollSensitivity; }
    void SetScrollSensitivity(float units) { m_ScrollSensitivity = units; }

    // Public so that widgets inside the content can pass their events on.
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;

    // Content position changes, with the new anchored position.
    UIEvent<Vector2> onValueChanged;

private:
    float CanvasScale() const;
    // Moves the content back inside the bounds.
    void Clamp(RectTransform& content);
    // Sets the content's position, kept inside the bounds; reports a change.
    void MoveContent(RectTransform& content, const Vector2& position);

    ChildRef<RectTransform> m_Content;
    bool m_Horizontal = true;
    bool m_Vertical = true;
    bool m_Dragging = false;
    float m_ScrollSensitivity = DEFAULT_SCROLL_SENSITIVITY;
    Vector2 m_PointerStart;
    Vector2 m_ContentStart;
};

} // namespace engine
