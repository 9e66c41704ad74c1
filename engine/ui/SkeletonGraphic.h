// The UI widget that plays a skeleton: like the scene component it advances its skeleton every
// frame (OnFrame) by game time, and it draws the shown region attachments as its mesh.
// Thread rule: main thread. Lifetime: a component of its object; a copy shares data and atlas and
// builds its own state.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Sprite.h"
#include "engine/skeleton/RegionQuads.h"
#include "engine/skeleton/SkeletonPlayer.h"
#include "engine/ui/Graphic.h"

#include <memory>
#include <vector>

namespace engine {

class SkeletonGraphic : public Cloneable<SkeletonGraphic, Graphic> {
public:
    SkeletonGraphic() = default;
    SkeletonGraphic(const SkeletonGraphic& other);

    std::shared_ptr<const SkeletonData> skeletonDataAsset;

    // Region attachments name sprites of the atlas, which share one texture (MainTexture); a name
    // the atlas lacks shows the whole texture.
    void SetAtlas(std::vector<AssetRef<Sprite>> sprites);
    const std::vector<AssetRef<Sprite>>& Atlas() const { return m_Atlas; }
    // The texture of the atlas's first live sprite, or null.
    Texture* MainTexture() const;

    // As SkeletonAnimation::Initialize; the mesh is rebuilt.
    void Initialize(bool overwrite);
    bool IsValid() const { return m_Player.IsValid(); }
    AnimationState& GetAnimationState() { return m_Player.GetAnimationState(); }
    Skeleton& GetSkeleton() { return m_Player.GetSkeleton(); }

    // The frame's work: initialise when data is set, advance, pose, and mark the mesh dirty.
    void Advance(double deltaSeconds);

protected:
    void OnFrame() override;
    // One textured quad per shown region attachment, in slot order, with the skeleton's units as the
    // widget's local pixels (origin at the rect's pivot) and each quad tinted by the widget's colour
    // times its slot's.
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    std::optional<SpriteUv> FindSprite(std::string_view name) const;

    // The posed skeleton and its animation state, over the shared skeleton data.
    SkeletonPlayer m_Player;
    std::vector<AssetRef<Sprite>> m_Atlas;
    std::vector<RegionQuad> m_Quads;
};

} // namespace engine
