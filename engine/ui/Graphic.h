// Base of every visible widget: colour, material, raycast target and the dirty marks. Marking a widget
// dirty (vertices, layout, material) queues it once with the engine's UI rebuild step, which
// regenerates its mesh (OnPopulateMesh) and then hands it to each mesh effect on the object, in
// component order. A graphic adds a RectTransform to its object when it has none.
// Thread rule: main thread only. Lifetime: a component of its object; the mesh lives with it.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Material.h"
#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/ui/UIMesh.h"

namespace engine {

class Canvas;
class RectTransform;
class Texture;
class VertexHelper;

class Graphic : public Component {
public:
    Color GetColor() const { return m_Color; }
    void SetColor(const Color& color);
    bool RaycastTarget() const { return m_RaycastTarget; }
    void SetRaycastTarget(bool target) { m_RaycastTarget = target; }

    // The material set on the widget, else the canvas default (a shared "UI/Default" material).
    Material* GetMaterial() const;
    const AssetRef<Material>& MaterialRef() const { return m_Material; }
    void SetMaterial(AssetRef<Material> material);
    static Material& DefaultMaterial();
    // The texture the mesh samples (a sprite's, a raw image's, a font atlas); null for none.
    virtual Texture* MainTexture() const { return nullptr; }

    RectTransform& GetRectTransform() const;
    // The nearest canvas at or above this object, or null.
    Canvas* GetCanvas() const;

    void SetVerticesDirty();
    void SetLayoutDirty();
    void SetMaterialDirty();
    void SetAllDirty();
    bool IsVerticesDirty() const { return m_VerticesDirty; }
    bool IsMaterialDirty() const { return m_MaterialDirty; }

    // Regenerates the mesh and runs the mesh effects; the UI rebuild step calls it.
    void Rebuild();
    const UIMesh& Mesh() const { return m_Mesh; }
    // How many rebuilds ran, for presenters that cache what they drew.
    unsigned RebuildCount() const { return m_RebuildCount; }

protected:
    Graphic() = default;
    Graphic(const Graphic& other);

    void OnAwake() override;
    // Default: one quad over the rectangle in the widget's colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    // Called before the mesh is generated when the material was marked dirty.
    virtual void OnMaterialRebuild() {}

private:
    friend class UIRebuildRegistry;
    void Queue();

    Color m_Color = Color::White();
    AssetRef<Material> m_Material;
    bool m_RaycastTarget = true;
    bool m_VerticesDirty = false;
    bool m_MaterialDirty = false;
    bool m_Queued = false;
    unsigned m_RebuildCount = 0;
    UIMesh m_Mesh;
};

} // namespace engine
