/*
 * Draws a texture as a single quad. Setters skip an unchanged value and otherwise mark the widget
 * dirty, and OnPopulateMesh pairs the pivot-relative rectangle with m_UvRect. Without a texture
 * the quad is still added, in the widget's colour.
 */
#include "engine/ui/RawImage.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/VertexHelper.h"

#include <cmath>

namespace engine {

void RawImage::SetTexture(AssetRef<Texture> texture) {
    if (texture.Get() == m_Texture.Get()) return;
    m_Texture = std::move(texture);
    SetAllDirty();
}

void RawImage::SetUvRect(const Rect& uv) {
    if (uv == m_UvRect) return;
    m_UvRect = uv;
    SetVerticesDirty();
}

void RawImage::SetNativeSize() {
    Texture* t = m_Texture.Get();
    if (!t) return;
    RectTransform& rect = GetRectTransform();
    // With the anchors at one point the size delta alone sets the size. Half of a 101-pixel width
    // is 50.5, which rounds to 51.
    rect.SetAnchorMax(rect.AnchorMin());
    rect.SetSizeDelta({std::round(static_cast<float>(t->Width()) * m_UvRect.width),
                       std::round(static_cast<float>(t->Height()) * m_UvRect.height)});
    SetVerticesDirty();
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
    const Rect r = GetRectTransform().GetRect();
    const Rect& uv = m_UvRect;
    UIVertex q[4];
    q[0].position = {r.XMin(), r.YMax(), 0};
    // Coordinates are not clamped: x 0 with width 2 runs from 0 to 2.
    q[0].uv0 = {uv.x, uv.y + uv.height, 0, 0};
    q[1].position = {r.XMax(), r.YMax(), 0};
    q[1].uv0 = {uv.x + uv.width, uv.y + uv.height, 0, 0};
    q[2].position = {r.XMax(), r.YMin(), 0};
    q[2].uv0 = {uv.x + uv.width, uv.y, 0, 0};
    q[3].position = {r.XMin(), r.YMin(), 0};
    q[3].uv0 = {uv.x, uv.y, 0, 0};
    const Color32 c = GetColor().ToColor32();
    for (UIVertex& v : q) v.color = c;
    vh.AddUIVertexQuad(q);
}

} // namespace engine
