// The layout of a UI object in its parent's rectangle: anchors (fractions of the parent's
// rectangle), a pivot (fraction of its own), a size delta and an anchored position (the pivot's
// offset from the anchor point). It drives the Transform's x and y; setters lay out the object and
// its descendants at once, and the UI step lays every canvas out again each frame.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Rect.h"
#include "engine/scene/Component.h"

#include <array>

namespace engine {

class RectTransform : public Cloneable<RectTransform> {
public:
    Vector2 AnchorMin() const { return m_AnchorMin; }
    Vector2 AnchorMax() const { return m_AnchorMax; }
    Vector2 Pivot() const { return m_Pivot; }
    Vector2 SizeDelta() const { return m_SizeDelta; }
    Vector2 AnchoredPosition() const { return m_AnchoredPosition; }
    void SetAnchorMin(const Vector2& v);
    void SetAnchorMax(const Vector2& v);
    void SetAnchors(const Vector2& min, const Vector2& max);
    void SetPivot(const Vector2& v);
    void SetSizeDelta(const Vector2& v);
    void SetAnchoredPosition(const Vector2& v);
    // Fills the parent: anchors 0 to 1, no size delta, centred.
    void Stretch();

    // The rectangle in local space, relative to the pivot, as last laid out.
    Rect GetRect() const;
    Vector2 Size() const { return GetRect().Size(); }
    // Bottom-left, top-left, top-right, bottom-right, in world space.
    std::array<Vector3, 4> GetWorldCorners() const;

    // Applies this object's layout and its descendants' to their Transforms; tells graphics
    // whose size changed. Visits iteratively, so deep trees cost no stack.
    void LayoutTree();
    // The rect transform of the parent object, or null.
    RectTransform* ParentRect() const;

protected:
    void OnAwake() override;

private:
    // Returns true when the size changed since the last layout.
    bool LayoutSelf();
    Rect ComputeRect(const Rect& parent) const;

    Vector2 m_AnchorMin{0.5f, 0.5f};
    Vector2 m_AnchorMax{0.5f, 0.5f};
    Vector2 m_Pivot{0.5f, 0.5f};
    Vector2 m_SizeDelta{100.0f, 100.0f};
    Vector2 m_AnchoredPosition;
    Vector2 m_LastSize{-1.0f, -1.0f};
    Rect m_Rect;
    bool m_LaidOut = false;
};

} // namespace engine
