/*
 * Draws a playing skeleton as a widget mesh. Each frame OnFrame advances the player and marks the
 * vertices dirty; the rebuild that follows turns the posed skeleton into quads, looking up texture
 * coordinates by sprite name in the atlas.
 */
#include "engine/ui/SkeletonGraphic.h"

#include "engine/runtime/Engine.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

// The player is not copied, so the copy's first Advance initialises one from the shared data.
SkeletonGraphic::SkeletonGraphic(const SkeletonGraphic& other)
    : Cloneable<SkeletonGraphic, Graphic>(other), skeletonDataAsset(other.skeletonDataAsset), m_Atlas(other.m_Atlas) {}

void SkeletonGraphic::SetAtlas(std::vector<AssetRef<Sprite>> sprites) {
    m_Atlas = std::move(sprites);
    // The atlas decides both the texture and the quads' coordinates, so material and vertices are
    // marked together.
    SetAllDirty();
}

Texture* SkeletonGraphic::MainTexture() const {
    for (const auto& sprite : m_Atlas)
        if (Sprite* s = sprite.Get()) return s->GetTexture();
    return nullptr;
}

void SkeletonGraphic::Initialize(bool overwrite) {
    m_Player.Initialize(skeletonDataAsset, overwrite);
    SetVerticesDirty();
}

void SkeletonGraphic::Advance(double deltaSeconds) {
    if (!IsValid()) {
        if (!skeletonDataAsset) return;
        Initialize(false);
    }
    m_Player.Advance(deltaSeconds);
    SetVerticesDirty();
}

void SkeletonGraphic::OnFrame() { Advance(GetEngine().Time().deltaTime); }

std::optional<SpriteUv> SkeletonGraphic::FindSprite(std::string_view name) const {
    for (const auto& sprite : m_Atlas) {
        const Sprite* s = sprite.Get();
        if (!s || s->Name() != name) continue;
        const Vector4 uv = s->UvRect();
        return SpriteUv{uv.x, uv.y, uv.z, uv.w};
    }
    return std::nullopt;
}

void SkeletonGraphic::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    // An uninitialised skeleton gives an empty mesh, not the base class's coloured rectangle.
    if (!IsValid()) return;
    RegionQuads::Build(m_Player.GetSkeleton(), m_Quads, [this](std::string_view name) { return FindSprite(name); });
    const Color tint = GetColor();
    // Four vertices and six indices per quad: 3 quads reserve 12 and 18.
    vh.Reserve(m_Quads.size() * 4, m_Quads.size() * 6);
    for (const RegionQuad& q : m_Quads) {
        UIVertex v;
        // Multiplied as floats before the conversion: a tint alpha of 0.5 over a slot alpha of 0.5
        // gives 0.25.
        v.color = Color(tint.r * q.color.r, tint.g * q.color.g, tint.b * q.color.b, tint.a * q.color.a).ToColor32();
        UIVertex corners[4] = {v, v, v, v};
        for (size_t k = 0; k < 4; ++k) {
            corners[k].position = {q.x[k], q.y[k], 0};
            corners[k].uv0 = {q.u[k], q.v[k], 0, 0};
        }
        vh.AddUIVertexQuad(corners);
    }
}

} // namespace engine
