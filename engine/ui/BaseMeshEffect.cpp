/*
 * Marks the widget's vertices dirty when an effect awakes or is destroyed, and does nothing if the
 * object has no Graphic.
 */
#include "engine/ui/BaseMeshEffect.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/Graphic.h"

namespace engine {

Graphic* BaseMeshEffect::GetGraphic() const {
    return HasGameObject() ? GetGameObject().GetComponent<Graphic>() : nullptr;
}

void BaseMeshEffect::OnAwake() {
    if (Graphic* g = GetGraphic()) g->SetVerticesDirty();
}

void BaseMeshEffect::OnDestroy() {
    if (Graphic* g = GetGraphic()) g->SetVerticesDirty();
}

} // namespace engine
