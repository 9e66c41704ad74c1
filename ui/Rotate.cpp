#include "ui/Rotate.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/Transform.h"

void Rotate::OnStart() { angle = GetTransform().EulerAngles(); }

void Rotate::OnFrame() {
    const float delta = static_cast<float>(GetEngine().Time().deltaTime);
    angle.y += delta * DEGREES_PER_SECOND;
    GetTransform().SetRotation(engine::Quaternion::Euler(angle));
}

void Rotate::RegisterType() { engine::ComponentRegistry::Instance().Register<Rotate>("Rotate"); }
