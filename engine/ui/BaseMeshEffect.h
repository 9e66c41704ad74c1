// Base of mesh effects: a component beside a widget whose one operation, ModifyMesh, receives
// the widget's freshly generated mesh at every rebuild and may change it in place. Effects run
// in component order; adding or removing one marks the widget's vertices dirty.
// Thread rule: main thread only. Lifetime: a component of the widget's object.
#pragma once

#include "engine/scene/Component.h"

namespace engine {

class Graphic;
class VertexHelper;

class BaseMeshEffect : public Component {
public:
    virtual void ModifyMesh(VertexHelper& vh) = 0;
    // The widget on the same object, or null.
    Graphic* GetGraphic() const;
    // Effects act only while enabled and active; an effect may choose to ignore this.
    bool IsActive() const { return IsActiveAndEnabled(); }

protected:
    BaseMeshEffect() = default;
    BaseMeshEffect(const BaseMeshEffect&) = default;
    void OnAwake() override;
    void OnDestroy() override;
};

} // namespace engine
