/*
 * Keeps a skeleton and its animation state as a pair built from the same data, and advances them
 * in order: update the state, apply it to the skeleton, then compute world transforms.
 */
#include "engine/skeleton/SkeletonPlayer.h"

#include "engine/scene/Object.h"

namespace engine {

void SkeletonPlayer::Initialize(const std::shared_ptr<const SkeletonData>& data, bool overwrite) {
    if (IsValid() && !overwrite) return;
    if (!data) throw MissingReferenceError("the skeleton has no skeleton data");
    m_Skeleton = std::make_unique<Skeleton>(data);
    m_State = std::make_shared<AnimationState>(data);
}

void SkeletonPlayer::Reset() {
    m_Skeleton.reset();
    m_State.reset();
}

AnimationState& SkeletonPlayer::GetAnimationState() const {
    if (!m_State) throw MissingReferenceError("the skeleton is not initialised");
    return *m_State;
}

Skeleton& SkeletonPlayer::GetSkeleton() const {
    if (!m_Skeleton) throw MissingReferenceError("the skeleton is not initialised");
    return *m_Skeleton;
}

void SkeletonPlayer::Advance(double deltaSeconds) {
    if (!IsValid()) return;
    // This local copy keeps the updating state alive if a handler resets or rebuilds the player.
    const std::shared_ptr<AnimationState> state = m_State;
    state->Update(deltaSeconds);
    // A handler may have reset the player; after a rebuild, the new pair is posed.
    if (!m_State || !m_Skeleton) return;
    m_State->Apply(*m_Skeleton);
    m_Skeleton->UpdateWorldTransform();
}

} // namespace engine
