/*
 * Builds the quads of a sprite widget. Setters ignore an unchanged value and otherwise mark the
 * widget dirty; on a rebuild OnPopulateMesh chooses SlicedMesh or SimpleMesh, and both emit
 * through AddQuad. Positions come from the RectTransform's pivot-relative rectangle, texture
 * coordinates from the sprite.
 */
#include "engine/ui/Image.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/VertexHelper.h"

#include <algorithm>

namespace engine {

namespace {

// Corners in the glyph order: top-left, top-right, bottom-right, bottom-left.
void AddQuad(VertexHelper& vh, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
             Color32 color) {
    UIVertex q[4];
    q[0].position = {x0, y1, 0};
    q[0].uv0 = {u0, v1, 0, 0};
    q[1].position = {x1, y1, 0};
    q[1].uv0 = {u1, v1, 0, 0};
    q[2].position = {x1, y0, 0};
    q[2].uv0 = {u1, v0, 0, 0};
    q[3].position = {x0, y0, 0};
    q[3].uv0 = {u0, v0, 0, 0};
    for (UIVertex& v : q) v.color = color;
    vh.AddUIVertexQuad(q);
}

} // namespace

void Image::SetSprite(AssetRef<Sprite> sprite) {
    if (sprite.Get() == m_Sprite.Get()) return;
    m_Sprite = std::move(sprite);
    // The sprite also decides MainTexture, so more than the vertices is marked.
    SetAllDirty();
}

void Image::SetType(ImageType type) {
    if (type == m_Type) return;
    m_Type = type;
    SetVerticesDirty();
}

void Image::SetPreserveAspect(bool preserve) {
    if (preserve == m_PreserveAspect) return;
    m_PreserveAspect = preserve;
    SetVerticesDirty();
}

Texture* Image::MainTexture() const {
    Sprite* s = m_Sprite.Get();
    return s ? s->GetTexture() : nullptr;
}

float Image::UnitsPerPixel() const {
    Sprite* s = m_Sprite.Get();
    float ppu = s ? s->PixelsPerUnit() : REFERENCE_PIXELS_PER_UNIT;
    // A sprite at 50 pixels per unit gives 100 / 50 = 2 UI units per pixel; a zero or negative
    // value falls back to 1.
    return ppu > 0 ? REFERENCE_PIXELS_PER_UNIT / ppu : 1.0f;
}

void Image::SetNativeSize() {
    Sprite* s = m_Sprite.Get();
    if (!s) return;
    RectTransform& rect = GetRectTransform();
    // With both anchors at one point the parent's size adds nothing, so the size delta is the
    // size: a 64x32 sprite at 50 pixels per unit becomes 128x64.
    rect.SetAnchorMax(rect.AnchorMin());
    rect.SetSizeDelta(s->GetRect().Size() * UnitsPerPixel());
    SetVerticesDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    const Sprite* sprite = m_Sprite.Get();
    // Slicing needs a sprite with at least one positive border, else the image is drawn simple.
    // The preserve-aspect flag acts only in SimpleMesh.
    if (m_Type == ImageType::Sliced && sprite) {
        const Vector4 b = sprite->Border();
        if (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0) return SlicedMesh(vh, *sprite);
    }
    SimpleMesh(vh, sprite);
}

void Image::SimpleMesh(VertexHelper& vh, const Sprite* sprite) {
    Rect r = GetRectTransform().GetRect();
    // The zero checks keep the aspect divisions defined.
    if (m_PreserveAspect && sprite && sprite->GetRect().width > 0 && sprite->GetRect().height > 0 && r.width != 0 &&
        r.height != 0) {
        // Shrink one side around the pivot so the sprite keeps its shape inside the rectangle.
        const float spriteAspect = sprite->GetRect().width / sprite->GetRect().height;
        const float rectAspect = r.width / r.height;
        const Vector2 pivot = GetRectTransform().Pivot();
        // A 200x100 sprite in a 100x100 rectangle with pivot 0.5 has aspect 2 against 1: h becomes
        // 50 and y moves from -50 to -25, so the pivot point stays in place.
        if (spriteAspect > rectAspect) {
            float h = r.width / spriteAspect;
            r.y += (r.height - h) * pivot.y;
            r.height = h;
        } else {
            float w = r.height * spriteAspect;
            r.x += (r.width - w) * pivot.x;
            r.width = w;
        }
    }
    Vector4 uv = sprite ? sprite->UvRect() : Vector4(0, 0, 1, 1);
    AddQuad(vh, r.XMin(), r.YMin(), r.XMax(), r.YMax(), uv.x, uv.y, uv.z, uv.w, GetColor().ToColor32());
}

void Image::SlicedMesh(VertexHelper& vh, const Sprite& sprite) {
    const Rect r = GetRectTransform().GetRect();
    const Vector4 border = sprite.Border(); // left, bottom, right, top in pixels
    const float scale = UnitsPerPixel();
    float left = border.x * scale, bottom = border.y * scale, right = border.z * scale, top = border.w * scale;
    // A rectangle smaller than its borders shrinks them in proportion, so the slices never cross.
    const float w = r.XMax() - r.XMin(), h = r.YMax() - r.YMin();
    // Borders of 30 and 10 in a width of 20 give f = 0.5, so they become 15 and 5, meet, and leave
    // the centre column no width.
    if (left + right > w && left + right > 0) {
        float f = w / (left + right);
        left *= f;
        right *= f;
    }
    if (bottom + top > h && bottom + top > 0) {
        float f = h / (bottom + top);
        bottom *= f;
        top *= f;
    }
    const float xs[4] = {r.XMin(), r.XMin() + left, r.XMax() - right, r.XMax()};
    const float ys[4] = {r.YMin(), r.YMin() + bottom, r.YMax() - top, r.YMax()};
    const Vector4 outer = sprite.UvRect();
    const Texture* tex = sprite.GetTexture();
    const float tw = tex && tex->Width() > 0 ? static_cast<float>(tex->Width()) : 1.0f;
    const float th = tex && tex->Height() > 0 ? static_cast<float>(tex->Height()) : 1.0f;
    // Texture coordinates use the border in texture pixels, before scaling or shrinking, so a
    // shrunken slice still shows its whole border region. A border of 16 on a 512-wide texture
    // moves the inner coordinate by 0.03125.
    const float us[4] = {outer.x, outer.x + border.x / tw, outer.z - border.z / tw, outer.z};
    const float vs[4] = {outer.y, outer.y + border.y / th, outer.w - border.w / th, outer.w};
    const Color32 color = GetColor().ToColor32();
    // Bottom row first, left to right; slices without area are left out.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (xs[x + 1] > xs[x] && ys[y + 1] > ys[y])
                AddQuad(vh, xs[x], ys[y], xs[x + 1], ys[y + 1], us[x], vs[y], us[x + 1], vs[y + 1], color);
}

} // namespace engine
