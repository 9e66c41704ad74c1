#include "engine/skeleton/SkeletonAnimation.h"

#include "engine/core/Engine.h"

namespace engine {

SkeletonAnimation::SkeletonAnimation(const SkeletonAnimation& other)
    : Cloneable<SkeletonAnimation>(other), skeletonDataAsset(other.skeletonDataAsset),
      m_SortingOrder(other.m_SortingOrder) {}

void SkeletonAnimation::Initialize(bool overwrite) {
    if (IsValid() && !overwrite)
        return;
    if (!skeletonDataAsset)
        throw MissingReferenceError("the skeleton animation has no skeleton data");
    m_Skeleton = std::make_unique<Skeleton>(skeletonDataAsset);
    m_State = std::make_shared<AnimationState>(skeletonDataAsset);
}

AnimationState& SkeletonAnimation::GetAnimationState() {
    if (!m_State)
        throw MissingReferenceError("the skeleton animation is not initialised");
    return *m_State;
}

Skeleton& SkeletonAnimation::GetSkeleton() {
    if (!m_Skeleton)
        throw MissingReferenceError("the skeleton animation is not initialised");
    return *m_Skeleton;
}

void SkeletonAnimation::Advance(double deltaSeconds) {
    if (!IsValid()) {
        if (!skeletonDataAsset)
            return;
        Initialize(false);
    }
    // Handlers run inside Update and may rebuild the state; the one updating stays alive.
    const std::shared_ptr<AnimationState> state = m_State;
    state->Update(deltaSeconds);
    m_State->Apply(*m_Skeleton);
    m_Skeleton->UpdateWorldTransform();
}

void SkeletonAnimation::OnFrame() {
    Advance(GetEngine().Time().deltaTime);
}

} // namespace engine
