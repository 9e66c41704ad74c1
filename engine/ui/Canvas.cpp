/*
 * Fits a root screen-space canvas to the screen and lays out the tree below it. Waking adds a
 * RectTransform if the object has none, registers the canvas with the UIRebuildRegistry service
 * and runs a first layout. UpdateLayout takes the scale factor from a CanvasScaler on the same
 * object and then derives scale, size and position from it, so the factor has to be settled first.
 */
#include "engine/ui/Canvas.h"

#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <cmath>

namespace engine {

void Canvas::SetScaleFactor(float factor) {
    // A zero or broken factor would make every size infinite.
    m_ScaleFactor = std::isfinite(factor) && factor > 1e-4f ? factor : 1.0f;
}

bool Canvas::IsRootCanvas() const {
    for (GameObject* o = GetGameObject().Parent(); o; o = o->Parent())
        if (o->GetComponent<Canvas>()) return false;
    return true;
}

// Overwrites the result on the way up, so the topmost canvas wins, not the nearest.
Canvas& Canvas::RootCanvas() {
    Canvas* root = this;
    for (GameObject* o = GetGameObject().Parent(); o; o = o->Parent())
        if (Canvas* c = o->GetComponent<Canvas>()) root = c;
    return *root;
}

RectTransform& Canvas::GetRectTransform() const {
    RectTransform* rect = GetGameObject().GetComponent<RectTransform>();
    if (!rect) throw MissingReferenceError("the canvas object has no RectTransform");
    return *rect;
}

void Canvas::OnAwake() {
    // The rect must exist before UpdateLayout runs, because GetRectTransform throws without one.
    if (!GetGameObject().GetComponent<RectTransform>()) GetGameObject().AddComponent<RectTransform>();
    GetEngine().GetService<UIRebuildRegistry>().AddCanvas(*this);
    UpdateLayout();
}

void Canvas::UpdateLayout() {
    RectTransform& rect = GetRectTransform();
    // Nested and world-space canvases skip the screen fit and only lay out their tree.
    if (m_RenderMode == RenderMode::ScreenSpaceOverlay && IsRootCanvas()) {
        if (CanvasScaler* scaler = GetGameObject().GetComponent<CanvasScaler>())
            SetScaleFactor(scaler->ComputeScaleFactor());
        const float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
        Transform& t = GetTransform();
        t.SetLocalScale({m_ScaleFactor, m_ScaleFactor, m_ScaleFactor});
        t.SetLocalRotation(Quaternion::Identity());
        // Size times scale gives the screen again: 1600x900 at factor 2 makes 800x450 units.
        Vector2 size{w / m_ScaleFactor, h / m_ScaleFactor};
        if (!(rect.SizeDelta() == size) || !(rect.Pivot() == Vector2(0.5f, 0.5f)))
            rect.SetSizeDelta(size), rect.SetPivot({0.5f, 0.5f});
        // The bottom-left corner of the screen is world (0, 0).
        if (!(rect.AnchoredPosition() == Vector2(w * 0.5f, h * 0.5f))) rect.SetAnchoredPosition({w * 0.5f, h * 0.5f});
    }
    rect.LayoutTree();
}

} // namespace engine
