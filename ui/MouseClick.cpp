/*
 * Turns a press into a spawned animation: OnFrame looks for a press, removes the old spawn,
 * converts the screen point through the main camera and spawns there. spineAnimation links one
 * press to the next, and skeletonDataAsset is parsed beforehand by SetSkeletonSource, so a press
 * does no parsing.
 */
#include "ui/MouseClick.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/input/Input.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/SkeletonJson.h"

namespace {

// The primary pointer's press this frame, as the mouse's left button or the first touch beginning.
bool PressedThisFrame(engine::Vector3& screen) {
    // Only the first touch counts. One that is not just beginning falls through to the mouse test,
    // so screen can be written even when the result is false.
    if (engine::Input::TouchCount() > 0) {
        const engine::Touch touch = engine::Input::GetTouch(0);
        screen = {touch.position.x, touch.position.y, 0.0f};
        if (touch.phase == engine::TouchPhase::Began) return true;
    }
    if (!engine::Input::GetMouseButtonDown(0)) return false;
    screen = engine::Input::MousePosition();
    return true;
}

} // namespace

void MouseClick::OnFrame() {
    engine::Vector3 screen;
    if (!PressedThisFrame(screen)) return;
    // Comes before the camera check, so without a main camera the old spawn is gone even though
    // the call throws.
    DestroySpineAnimation();
    engine::Camera* camera = engine::Camera::Main();
    if (!camera) throw engine::MissingReferenceError("MouseClick: there is no main camera to place the animation with");
    SpawnSpineAnimation(camera->ScreenToWorldPoint(screen));
}

void MouseClick::DestroySpineAnimation() {
    if (engine::SkeletonAnimation* spawn = spineAnimation.Get()) engine::GameObject::Destroy(&spawn->GetGameObject());
    // Cleared at once, so CurrentSpawn() gives null if no new spawn follows.
    spineAnimation = nullptr;
}

void MouseClick::SpawnSpineAnimation(const engine::Vector3& position) {
    engine::GameObject& spawn = engine::GameObject::Create(GetGameObject().Scene(), "SpineObject");
    spawn.GetTransform().SetPosition({position.x, position.y, 0.0f});
    auto& animation = spawn.AddComponent<engine::SkeletonAnimation>();
    spineAnimation = &animation;
    // The skeleton data must be in place before Initialize, and the animation state is fetched
    // only after it.
    animation.skeletonDataAsset = skeletonDataAsset;
    animation.SetSortingOrder(SORTING_ORDER);
    animation.Initialize(true);
    animation.GetAnimationState().SetAnimation(0, animationName, false);
}

void MouseClick::SetSkeletonSource(engine::AssetRef<engine::TextAsset> source) {
    // Parsed before the source is stored, so if reading throws, both members keep their old
    // values. A null source clears the parsed data.
    skeletonDataAsset = source ? engine::SkeletonJson::Read(source->Text(), source->Name()) : nullptr;
    m_SkeletonSource = std::move(source);
}

void MouseClick::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<MouseClick>("MouseClick")
        .Field("skeletonDataAsset", &MouseClick::SkeletonSource, &MouseClick::SetSkeletonSource)
        .Field("animationName", &MouseClick::animationName)
        .Method("PreventStripping", &MouseClick::PreventStripping);
}
