/*
 * Lays out rectangles down a tree of objects. Each setter stores its value and calls LayoutTree,
 * which runs LayoutSelf on this object and the rect objects below it, caching m_Rect, moving the
 * Transform and marking graphics when the size changed. Values set before the component has an
 * object are only stored, and OnAwake lays them out.
 */
#include "engine/ui/RectTransform.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/Graphic.h"

#include <vector>

namespace engine {

void RectTransform::SetAnchorMin(const Vector2& v) {
    m_AnchorMin = v;
    LayoutTree();
}

void RectTransform::SetAnchorMax(const Vector2& v) {
    m_AnchorMax = v;
    LayoutTree();
}

void RectTransform::SetAnchors(const Vector2& min, const Vector2& max) {
    // Both values are stored before the single layout, so no pass sees a mix of old and new
    // anchors.
    m_AnchorMin = min;
    m_AnchorMax = max;
    LayoutTree();
}

void RectTransform::SetPivot(const Vector2& v) {
    m_Pivot = v;
    LayoutTree();
}

void RectTransform::SetSizeDelta(const Vector2& v) {
    m_SizeDelta = v;
    LayoutTree();
}

void RectTransform::SetAnchoredPosition(const Vector2& v) {
    m_AnchoredPosition = v;
    LayoutTree();
}

void RectTransform::Stretch() {
    m_AnchorMin = {0, 0};
    m_AnchorMax = {1, 1};
    m_Pivot = {0.5f, 0.5f};
    m_SizeDelta = {0, 0};
    m_AnchoredPosition = {0, 0};
    LayoutTree();
}

RectTransform* RectTransform::ParentRect() const {
    GameObject* parent = GetGameObject().Parent();
    return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

Rect RectTransform::ComputeRect(const Rect& parent) const {
    // In an 800x600 parent, anchors 0 to 1, size delta -20 and pivot 0.5 on both axes give 780x580
    // at (-390, -290); the pivot is the origin.
    Vector2 size = parent.Size().Scale(m_AnchorMax - m_AnchorMin) + m_SizeDelta;
    return {-m_Pivot.x * size.x, -m_Pivot.y * size.y, size.x, size.y};
}

Rect RectTransform::GetRect() const {
    // Before the first layout the rectangle is worked out from the parent chain on each call and
    // not cached.
    if (m_LaidOut) return m_Rect;
    Rect parent;
    if (HasGameObject())
        if (const RectTransform* p = ParentRect()) parent = p->GetRect();
    return ComputeRect(parent);
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    Rect r = GetRect();
    const Transform& t = GetTransform();
    return {t.TransformPoint({r.XMin(), r.YMin(), 0}), t.TransformPoint({r.XMin(), r.YMax(), 0}),
            t.TransformPoint({r.XMax(), r.YMax(), 0}), t.TransformPoint({r.XMax(), r.YMin(), 0})};
}

bool RectTransform::LayoutSelf() {
    // Parents are laid out before their children, so their cached rectangles are current.
    Rect parent;
    if (const RectTransform* p = ParentRect()) parent = p->GetRect();
    m_Rect = ComputeRect(parent);
    m_LaidOut = true;
    // The point in the parent that the anchored position is measured from: parent x -400, width
    // 800, anchors 0 and 1 and pivot 0.5 give -400 + 400 = 0.
    Vector2 ref = Vector2(parent.x, parent.y) + parent.Size().Scale(Vector2::Lerp(m_AnchorMin, m_AnchorMax, m_Pivot));
    Vector2 pos = ref + m_AnchoredPosition;
    Transform& t = GetTransform();
    Vector3 local = t.LocalPosition();
    // The layout owns only x and y; z is kept as it was set.
    if (local.x != pos.x || local.y != pos.y) t.SetLocalPosition({pos.x, pos.y, local.z});
    Vector2 size = m_Rect.Size();
    bool changed = !(size == m_LastSize);
    m_LastSize = size;
    // A new anchored position alone gives false, because ComputeRect does not read it.
    return changed;
}

void RectTransform::LayoutTree() {
    if (!HasGameObject()) return;
    std::vector<GameObject*> pending{&GetGameObject()};
    while (!pending.empty()) {
        GameObject* object = pending.back();
        pending.pop_back();
        RectTransform* rect = object->GetComponent<RectTransform>();
        if (!rect) continue; // a plain object ends the rect layout below it
        if (rect->LayoutSelf()) {
            for (auto& c : object->Components())
                if (auto* g = dynamic_cast<Graphic*>(c.get())) g->SetLayoutDirty();
        }
        // Pushed after the parent's own layout, which LayoutSelf relies on, and even when its size
        // is unchanged, since child positions also depend on the parent's x and y.
        for (size_t i = object->ChildCount(); i > 0; --i) pending.push_back(&object->GetChild(i - 1));
    }
}

void RectTransform::OnAwake() { LayoutTree(); }

} // namespace engine
