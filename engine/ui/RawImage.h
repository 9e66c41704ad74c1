// A raw image widget: a texture (a downloaded picture, say) drawn over its rectangle through a
// texture-coordinate rectangle (the whole texture by default), in its colour. SetNativeSize
// sizes it to the pixels that rectangle covers.
// Thread rule: main thread only. Lifetime: a component of its object; holds its texture.
#pragma once

#include "engine/assets/Texture.h"
#include "engine/core/Rect.h"
#include "engine/ui/Graphic.h"

namespace engine {

class RawImage : public Cloneable<RawImage, Graphic> {
public:
    Texture* GetTexture() const { return m_Texture.Get(); }
    const AssetRef<Texture>& TextureRef() const { return m_Texture; }
    void SetTexture(AssetRef<Texture> texture);
    Rect UvRect() const { return m_UvRect; }
    void SetUvRect(const Rect& uv);
    void SetNativeSize();
    Texture* MainTexture() const override { return m_Texture.Get(); }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    AssetRef<Texture> m_Texture;
    Rect m_UvRect{0, 0, 1, 1};
};

} // namespace engine
