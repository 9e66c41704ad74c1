// Spins its object about the vertical axis at 100 degrees per second of game time. The rotation
// is kept in its own Euler angles, taken from the transform on its first frame and written back
// every frame, so rotations that others give the transform are overwritten.
// Thread rule: main thread only. Lifetime: a scene component.
#pragma once

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

class Rotate : public engine::Cloneable<Rotate> {
public:
    static constexpr float DEGREES_PER_SECOND = 100.0f;

    const engine::Vector3& Angle() const { return angle; }

    static void RegisterType();

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    engine::Vector3 angle;
};
