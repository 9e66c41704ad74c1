// An image widget: a sprite drawn over its rectangle in its colour, either stretched whole
// (simple, optionally keeping the sprite's aspect inside the rectangle) or sliced in nine by the
// sprite's border so the corners keep their size and the edges and centre stretch. Without a
// sprite it is a plain coloured rectangle. SetNativeSize sizes it to the sprite's pixels.
// Thread rule: main thread only. Lifetime: a component of its object; holds its sprite.
#pragma once

#include "engine/assets/Sprite.h"
#include "engine/ui/Graphic.h"

namespace engine {

enum class ImageType { Simple = 0, Sliced = 1 };

class Image : public Cloneable<Image, Graphic> {
public:
    // Sprite pixels per UI unit at a sprite's own pixels-per-unit of 100.
    static constexpr float REFERENCE_PIXELS_PER_UNIT = 100.0f;

    Sprite* GetSprite() const { return m_Sprite.Get(); }
    const AssetRef<Sprite>& SpriteRef() const { return m_Sprite; }
    void SetSprite(AssetRef<Sprite> sprite);
    ImageType Type() const { return m_Type; }
    void SetType(ImageType type);
    bool PreserveAspect() const { return m_PreserveAspect; }
    void SetPreserveAspect(bool preserve);
    void SetNativeSize();
    Texture* MainTexture() const override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    float UnitsPerPixel() const;
    void SimpleMesh(VertexHelper& vh, const Sprite* sprite);
    void SlicedMesh(VertexHelper& vh, const Sprite& sprite);

    AssetRef<Sprite> m_Sprite;
    ImageType m_Type = ImageType::Simple;
    bool m_PreserveAspect = false;
};

} // namespace engine
