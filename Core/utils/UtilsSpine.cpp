// Skeletal animations with completion callbacks that UnRegisterAll detaches in bulk.
#include "Core/utils/Utils.h"

#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/SkeletonGraphic.h"

namespace {

// What one OnPlaySpine call attached: the caller's callback and the handler's id on the
// skeleton's animation state. The handler and the detach callback both refer to it.
struct SpineCompletionBinding {
    std::function<void()> action;
    engine::AnimationState::HandlerId ac = 0;
};

template <class Widget>
void PlayWithCompletion(engine::WeakRef<Widget> spine, const std::string& name, bool isloop,
                        std::function<void()> action, std::vector<std::function<void()>>& unregister) {
    Widget* widget = spine.Get();
    if (!widget) throw engine::MissingReferenceError("OnPlaySpine: the skeleton is absent");
    if (!widget->IsValid()) widget->Initialize(false);
    engine::AnimationState& state = widget->GetAnimationState();

    auto binding = std::make_shared<SpineCompletionBinding>();
    binding->action = std::move(action);
    state.SetAnimation(0, name, isloop);
    binding->ac = state.AddCompleteHandler([binding](engine::TrackEntry&) {
        if (binding->action) binding->action();
    });
    unregister.push_back([spine, binding] {
        // A skeleton destroyed since, or rebuilt without the handler, has nothing to detach.
        Widget* w = spine.Get();
        if (w && w->IsValid()) w->GetAnimationState().RemoveCompleteHandler(binding->ac);
    });
}

} // namespace

void Utils::OnPlaySpine(engine::WeakRef<engine::SkeletonAnimation> spine, const std::string& name, bool isloop,
                        std::function<void()> action) {
    PlayWithCompletion(std::move(spine), name, isloop, std::move(action), mUnRegisterEventActions);
}

void Utils::OnPlaySpine(engine::WeakRef<engine::SkeletonGraphic> spine, const std::string& name, bool isloop,
                        std::function<void()> action) {
    PlayWithCompletion(std::move(spine), name, isloop, std::move(action), mUnRegisterEventActions);
}
