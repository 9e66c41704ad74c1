#include "engine/ui/ScrollRect.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>

namespace engine {

RectTransform* ScrollRect::Content() const { return m_Content.Get(GetGameObject()); }

void ScrollRect::SetContent(RectTransform* content) { m_Content.Set(GetGameObject(), content); }

float ScrollRect::CanvasScale() const {
    for (GameObject* o = &GetGameObject(); o; o = o->Parent())
        if (Canvas* c = o->GetComponent<Canvas>()) return c->RootCanvas().ScaleFactor();
    return 1.0f;
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    RectTransform* content = Content();
    if (!content || !IsActiveAndEnabled()) return;
    m_Dragging = true;
    // From the press, so the content stays under the finger across the drag threshold.
    m_PointerStart = e.pressPosition;
    m_ContentStart = content->AnchoredPosition();
}

void ScrollRect::OnDrag(PointerEventData& e) {
    RectTransform* content = Content();
    if (!m_Dragging || !content || !IsActiveAndEnabled()) return;
    Vector2 offset = (e.position - m_PointerStart) * (1.0f / CanvasScale());
    Vector2 pos = m_ContentStart;
    if (m_Horizontal) pos.x += offset.x;
    if (m_Vertical) pos.y += offset.y;
    MoveContent(*content, pos);
}

void ScrollRect::MoveContent(RectTransform& content, const Vector2& position) {
    const Vector2 before = content.AnchoredPosition();
    content.SetAnchoredPosition(position);
    Clamp(content);
    if (!(content.AnchoredPosition() == before)) onValueChanged.Invoke(content.AnchoredPosition());
}

void ScrollRect::OnScroll(PointerEventData& e) {
    RectTransform* content = Content();
    // A drag holds the content under the pointer; the wheel waits for it to end.
    if (m_Dragging || !content || !IsActiveAndEnabled()) return;
    Vector2 notches = e.scrollDelta;
    if (m_Horizontal && !m_Vertical && notches.x == 0) notches.x = -notches.y;
    // Wheel down (y < 0) brings up what is below, so the content moves up; right moves it left.
    Vector2 pos = content->AnchoredPosition();
    if (m_Horizontal) pos.x -= notches.x * m_ScrollSensitivity;
    if (m_Vertical) pos.y -= notches.y * m_ScrollSensitivity;
    MoveContent(*content, pos);
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
    (void)e;
    m_Dragging = false;
}

void ScrollRect::Clamp(RectTransform& content) {
    // Both rectangles in the view's local space; the content is assumed unscaled relative to it.
    RectTransform* view = GetGameObject().GetComponent<RectTransform>();
    if (!view) return;
    Rect v = view->GetRect();
    const Transform& viewT = GetTransform();
    auto corners = content.GetWorldCorners();
    Vector3 lo = viewT.InverseTransformPoint(corners[0]), hi = viewT.InverseTransformPoint(corners[2]);
    Vector2 shift;
    auto axis = [](float cMin, float cMax, float vMin, float vMax, bool startAtMax) {
        if (cMax - cMin <= vMax - vMin) return startAtMax ? vMax - cMax : vMin - cMin;
        if (cMin > vMin) return vMin - cMin;
        if (cMax < vMax) return vMax - cMax;
        return 0.0f;
    };
    shift.x = axis(lo.x, hi.x, v.XMin(), v.XMax(), false);
    shift.y = axis(lo.y, hi.y, v.YMin(), v.YMax(), true);
    if (shift.x != 0 || shift.y != 0) content.SetAnchoredPosition(content.AnchoredPosition() + shift);
}

WeakRef<RectTransform> ScrollRect::ContentRef() const { return Content(); }

void ScrollRect::SetContentRef(WeakRef<RectTransform> target) { SetContent(target.Get()); }

} // namespace engine
