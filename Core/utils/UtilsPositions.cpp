// Position conversions between scene objects and from the pointer.
#include "Core/utils/Utils.h"

#include "engine/input/Input.h"
#include "engine/scene/Camera.h"

namespace {
// Throws for an absent object as well as for one without a parent, because a local position has no
// parent space to convert from or to in that case. The object's name is cut to 64 bytes to bound
// the message.
engine::Transform& ParentOf(const engine::WeakRef<engine::GameObject>& object, const char* role) {
    engine::GameObject* o = object.Get();
    if (!o) throw engine::MissingReferenceError(std::string("getConvertLocalPos: the ") + role + " object is absent");
    engine::GameObject* parent = o->Parent();
    if (!parent)
        throw engine::MissingReferenceError(std::string("getConvertLocalPos: the ") + role + " object \"" +
                                            o->Name().substr(0, 64) + "\" has no parent");
    return parent->GetTransform();
}
} // namespace

// Gives the local position desObj would need to sit where srcObj is, going through world space.
// With unrotated, unscaled parents at x 10 and x 4, a source at local x 1 is at world x 11 and
// comes out as 7.
engine::Vector3 Utils::getConvertLocalPos(engine::WeakRef<engine::GameObject> srcObj,
                                          engine::WeakRef<engine::GameObject> desObj) {
    engine::Transform& srcParent = ParentOf(srcObj, "source");
    engine::Transform& desParent = ParentOf(desObj, "destination");
    // The unchecked Get() relies on ParentOf having thrown already if the source is absent.
    const engine::Vector3 world = srcParent.TransformPoint(srcObj.Get()->GetTransform().LocalPosition());
    return desParent.InverseTransformPoint(world);
}

engine::Vector3 Utils::getTouchPositionForGameObject(engine::WeakRef<engine::Camera> camera,
                                                     engine::WeakRef<engine::GameObject> obj) {
    engine::Camera* cam = camera.Get();
    if (!cam) throw engine::MissingReferenceError("getTouchPositionForGameObject: the camera is absent");
    engine::GameObject* object = obj.Get();
    if (!object) throw engine::MissingReferenceError("getTouchPositionForGameObject: the object is absent");
    // The pointer has only two coordinates; the object's own screen depth supplies the third, so
    // the result lies at the object's distance from the camera.
    const float depth = cam->WorldToScreenPoint(object->GetTransform().Position()).z;
    engine::Vector2 pointer;
    // The first touch wins over the mouse, which is read only while nothing touches the screen.
    if (engine::Input::TouchCount() > 0) {
        pointer = engine::Input::GetTouch(0).position;
    } else {
        const engine::Vector3 mouse = engine::Input::MousePosition();
        pointer = {mouse.x, mouse.y};
    }
    return cam->ScreenToWorldPoint({pointer.x, pointer.y, depth});
}
