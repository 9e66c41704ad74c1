// The scene component that plays a skeleton, advancing it every frame by the frame's game time.
// Thread rule: main thread. Lifetime: owned by its GameObject; a copy made from a template shares
// the data and builds its own state.
#pragma once

#include "engine/scene/Component.h"
#include "engine/skeleton/SkeletonPlayer.h"

#include <memory>

namespace engine {

class SkeletonAnimation : public Cloneable<SkeletonAnimation> {
public:
    SkeletonAnimation() = default;
    SkeletonAnimation(const SkeletonAnimation& other);

    std::shared_ptr<const SkeletonData> skeletonDataAsset;

    // Builds the skeleton and its state from skeletonDataAsset. Without overwrite an existing
    // state is kept; with it the state is rebuilt (tracks and handlers start empty). Raises
    // MissingReferenceError when there is no data.
    void Initialize(bool overwrite) { m_Player.Initialize(skeletonDataAsset, overwrite); }
    bool IsValid() const { return m_Player.IsValid(); }

    // Raise MissingReferenceError before Initialize.
    AnimationState& GetAnimationState() { return m_Player.GetAnimationState(); }
    Skeleton& GetSkeleton() { return m_Player.GetSkeleton(); }

    // Places its drawing among other renderers: higher is drawn later, on top.
    int SortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order) { m_SortingOrder = order; }

    // One step of the frame's work (initialising first when data is set), public for tools that
    // drive a skeleton without an engine loop.
    void Advance(double deltaSeconds);

protected:
    // Advances the state by the frame's game time, poses the skeleton and recomputes the bones'
    // world transforms.
    void OnFrame() override;

private:
    // The posed skeleton and its animation state, over the shared skeleton data.
    SkeletonPlayer m_Player;
    int m_SortingOrder = 0;
};

} // namespace engine
