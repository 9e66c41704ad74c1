// Sets the UI drag threshold of the current event system from the screen density on its first
// frame: dots per inch divided by 40, rounded up (440 dpi gives 11 pixels; an unknown density of 0
// gives 0). Without a current event system its first frame fails with a MissingReferenceError.
// Thread rule: main thread only. Lifetime: a scene component.
#pragma once

#include "engine/scene/Component.h"

class EventSystemValue : public engine::Cloneable<EventSystemValue> {
public:
    static void RegisterType();

protected:
    void OnStart() override;
};
