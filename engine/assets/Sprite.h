// A sprite: a rectangle of a texture with a pivot and a nine-slice border. The rectangle is in
// texture pixels from the texture's bottom-left corner (y grows upwards); the pivot is a fraction
// of the rectangle (0.5, 0.5 is its centre); the border is left, bottom, right, top in pixels.
// Thread rule: main thread only. Lifetime: an asset; it holds its texture (AssetRef).
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Texture.h"
#include "engine/core/Math.h"
#include "engine/core/Rect.h"

namespace engine {

class Sprite final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Sprite;
    static constexpr float DEFAULT_PIXELS_PER_UNIT = 100.0f;

    Sprite(std::string name, AssetRef<Texture> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f}, Vector4 border = {},
           float pixelsPerUnit = DEFAULT_PIXELS_PER_UNIT);
    // A sprite covering the whole texture.
    static std::unique_ptr<Sprite> Whole(std::string name, Texture& texture);

    Texture* GetTexture() const { return m_Texture.Get(); }
    const AssetRef<Texture>& TextureRef() const { return m_Texture; }
    const Rect& GetRect() const { return m_Rect; }
    const Vector2& Pivot() const { return m_Pivot; }
    const Vector4& Border() const { return m_Border; }
    float PixelsPerUnit() const { return m_PixelsPerUnit; }
    // The rectangle as texture coordinates (0..1, origin bottom-left): xMin, yMin, xMax, yMax.
    Vector4 UvRect() const;

private:
    AssetRef<Texture> m_Texture;
    Rect m_Rect;
    Vector2 m_Pivot;
    Vector4 m_Border;
    float m_PixelsPerUnit;
};

} // namespace engine
