/*
 * Forwards each frame's delta time to the player, building it lazily once data is set.
 */
#include "engine/skeleton/SkeletonAnimation.h"

#include "engine/runtime/Engine.h"

namespace engine {

SkeletonAnimation::SkeletonAnimation(const SkeletonAnimation& other)
    : Cloneable<SkeletonAnimation>(other), skeletonDataAsset(other.skeletonDataAsset),
      m_SortingOrder(other.m_SortingOrder) {}

void SkeletonAnimation::Advance(double deltaSeconds) {
    if (!IsValid()) {
        // Returning here keeps a component without data idle; Initialize would raise
        // MissingReferenceError.
        if (!skeletonDataAsset) return;
        Initialize(false);
    }
    m_Player.Advance(deltaSeconds);
}

void SkeletonAnimation::OnFrame() { Advance(GetEngine().Time().deltaTime); }

} // namespace engine
