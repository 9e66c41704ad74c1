// A scene component kept for the scenes that carry it: the platform sets the screen mode and
// orientation itself, so both of its operations do nothing.
// Thread rule: main thread only. Lifetime: a scene component.
#pragma once

#include "engine/scene/Component.h"

class FullScreenManager : public engine::Cloneable<FullScreenManager> {
public:
    void SetFullScreenAndOrientation() {}

    static void RegisterType();

protected:
    void OnStart() override {}
};
