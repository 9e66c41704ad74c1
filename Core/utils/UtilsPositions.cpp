// Position conversions between scene objects.
#include "Core/utils/Utils.h"

namespace {
engine::Transform& ParentOf(const engine::WeakRef<engine::GameObject>& object, const char* role) {
    engine::GameObject* o = object.Get();
    if (!o)
        throw engine::MissingReferenceError(std::string("getConvertLocalPos: the ") + role +
                                            " object is absent");
    engine::GameObject* parent = o->Parent();
    if (!parent)
        throw engine::MissingReferenceError(std::string("getConvertLocalPos: the ") + role + " object \"" +
                                            o->Name().substr(0, 64) + "\" has no parent");
    return parent->GetTransform();
}
} // namespace

engine::Vector3 Utils::getConvertLocalPos(engine::WeakRef<engine::GameObject> srcObj,
                                          engine::WeakRef<engine::GameObject> desObj) {
    engine::Transform& srcParent = ParentOf(srcObj, "source");
    engine::Transform& desParent = ParentOf(desObj, "destination");
    const engine::Vector3 world = srcParent.TransformPoint(srcObj.Get()->GetTransform().LocalPosition());
    return desParent.InverseTransformPoint(world);
}
