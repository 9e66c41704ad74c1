// Scene-object cloning and the detach list.
#include "Core/utils/Utils.h"

engine::GameObject& Utils::CloneObject(engine::WeakRef<engine::GameObject> srcObj, std::string objName) {
    engine::GameObject* src = srcObj.Get();
    if (!src) throw engine::MissingReferenceError("CloneObject: the source object is absent");
    // Copying straight under the source's parent keeps the local pose, so the copy sits exactly
    // on the source in world space and keeps its local scale.
    engine::GameObject& copy = src->Clone(src->Parent());
    copy.SetName(std::move(objName));
    copy.GetTransform().SetPosition(src->GetTransform().Position());
    copy.GetTransform().SetRotation(src->GetTransform().Rotation());
    return copy;
}

engine::GameObject& Utils::CloneObject(engine::WeakRef<engine::GameObject> srcObj, std::string objName,
                                       bool resetLocalScale) {
    engine::GameObject& copy = CloneObject(std::move(srcObj), std::move(objName));
    if (resetLocalScale) copy.GetTransform().SetLocalScale(engine::Vector3::One());
    return copy;
}

void Utils::UnRegisterAll() {
    // Taken out first, so a callback that registers again lands in the next round.
    std::vector<std::function<void()>> actions;
    actions.swap(mUnRegisterEventActions);
    for (auto& action : actions)
        if (action) action();
}
