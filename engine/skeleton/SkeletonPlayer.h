// What every component that plays a skeleton shares: the posed skeleton and its animation state,
// built from skeleton data, and the per-frame step (update the state by game time, pose, world
// transforms). Thread rule: main thread. Lifetime: a member of its component.
#pragma once

#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Skeleton.h"

#include <memory>

namespace engine {

class SkeletonPlayer {
public:
    // Builds the skeleton and state from data; without overwrite an existing pair is kept.
    // Raises MissingReferenceError when there is no data.
    void Initialize(const std::shared_ptr<const SkeletonData>& data, bool overwrite);
    bool IsValid() const { return m_Skeleton != nullptr; }
    void Reset();

    // Raise MissingReferenceError before Initialize.
    AnimationState& GetAnimationState() const;
    Skeleton& GetSkeleton() const;

    // Advances the state by delta seconds, then poses the skeleton. Handlers run during the
    // update and may even rebuild this player: the state that is updating stays alive.
    void Advance(double deltaSeconds);

private:
    std::unique_ptr<Skeleton> m_Skeleton;
    std::shared_ptr<AnimationState> m_State;
};

} // namespace engine
