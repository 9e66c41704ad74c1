/*
 * Builds sprites over a texture and converts their pixel rectangles to texture coordinates.
 */
#include "engine/assets/Sprite.h"

namespace engine {

Sprite::Sprite(std::string name, AssetRef<Texture> texture, Rect rect, Vector2 pivot, Vector4 border,
               float pixelsPerUnit)
    : Asset(TYPE, std::move(name)), m_Texture(std::move(texture)), m_Rect(rect), m_Pivot(pivot), m_Border(border),
      m_PixelsPerUnit(pixelsPerUnit) {}

std::unique_ptr<Sprite> Sprite::Whole(std::string name, Texture& texture) {
    Rect rect(0, 0, static_cast<float>(texture.Width()), static_cast<float>(texture.Height()));
    return std::make_unique<Sprite>(std::move(name), AssetRef<Texture>(&texture), rect);
}

Vector4 Sprite::UvRect() const {
    Texture* t = m_Texture.Get();
    // A missing texture or a zero side gives the full range, which also avoids dividing by zero.
    if (!t || t->Width() == 0 || t->Height() == 0) return {0, 0, 1, 1};
    float w = static_cast<float>(t->Width()), h = static_cast<float>(t->Height());
    // In a 64x32 texture, a 32x16 rectangle at (16, 8) gives 0.25, 0.25, 0.75, 0.75.
    return {m_Rect.XMin() / w, m_Rect.YMin() / h, m_Rect.XMax() / w, m_Rect.YMax() / h};
}

} // namespace engine
