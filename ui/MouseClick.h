// Plays a skeletal animation where the player clicks or taps: each press of the primary pointer
// button removes the previous spawn and makes a new "SpineObject" at the pointer's world x and y,
// drawn above normal content (sorting order 150), playing animationName once on track 0. A spawn
// stays after its animation ended until the next press.
// Thread rule: main thread only. Lifetime: a scene component; the spawn is a scene root of its own.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/skeleton/SkeletonData.h"

#include <memory>
#include <string>

class MouseClick : public engine::Cloneable<MouseClick> {
public:
    static constexpr int SORTING_ORDER = 150;

    std::shared_ptr<const engine::SkeletonData> skeletonDataAsset;
    std::string animationName;

    // The skeletal animation of the spawn shown now, or null.
    engine::SkeletonAnimation* CurrentSpawn() const { return spineAnimation.Get(); }
    void PreventStripping() {}

    static void RegisterType();

protected:
    void OnStart() override {}
    void OnFrame() override;

private:
    void SpawnSpineAnimation(const engine::Vector3& position);
    void DestroySpineAnimation();
    // Templates name the skeleton description as a text asset; it is read when set.
    const engine::AssetRef<engine::TextAsset>& SkeletonSource() const { return m_SkeletonSource; }
    void SetSkeletonSource(engine::AssetRef<engine::TextAsset> source);

    engine::WeakRef<engine::SkeletonAnimation> spineAnimation;
    engine::AssetRef<engine::TextAsset> m_SkeletonSource;
};
