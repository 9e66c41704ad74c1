/*
 * Turns changes to a widget into a rebuilt mesh. The setters raise a dirty flag and go through
 * Queue, which hands the widget to UIRebuildRegistry once; Rebuild later clears the flags, fills a
 * VertexHelper, lets the mesh effects alter it and stores the result in m_Mesh. The default mesh
 * needs a RectTransform, which OnAwake secures before it marks everything dirty.
 */
#include "engine/ui/Graphic.h"

#include "engine/assets/Shader.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/BaseMeshEffect.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIRebuildRegistry.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

// The dirty flags, m_Queued and the rebuild count stay at their defaults. A copied m_Queued would
// make Queue return early and keep the copy from being enqueued.
Graphic::Graphic(const Graphic& other)
    : Component(other), m_Color(other.m_Color), m_Material(other.m_Material), m_RaycastTarget(other.m_RaycastTarget),
      m_Mesh(other.m_Mesh) {}

void Graphic::SetColor(const Color& color) {
    if (color == m_Color) return;
    m_Color = color;
    SetVerticesDirty();
}

Material& Graphic::DefaultMaterial() {
    // Process-wide and never destroyed: widgets of every engine share it, and handles to it may
    // outlive any one engine.
    static Shader* shader = new Shader("UI-Default", "UI/Default");
    static Material* material = new Material("Default UI Material", AssetRef<Shader>(shader));
    return *material;
}

Material* Graphic::GetMaterial() const {
    Material* m = m_Material.Get();
    return m ? m : &DefaultMaterial();
}

void Graphic::SetMaterial(AssetRef<Material> material) {
    if (material.Get() == m_Material.Get()) return;
    m_Material = std::move(material);
    SetMaterialDirty();
}

RectTransform& Graphic::GetRectTransform() const {
    RectTransform* rect = GetGameObject().GetComponent<RectTransform>();
    if (!rect) throw MissingReferenceError("the widget's object has no RectTransform");
    return *rect;
}

Canvas* Graphic::GetCanvas() const {
    for (GameObject* o = &GetGameObject(); o; o = o->Parent())
        if (Canvas* c = o->GetComponent<Canvas>()) return c;
    return nullptr;
}

void Graphic::SetVerticesDirty() {
    m_VerticesDirty = true;
    Queue();
}

void Graphic::SetLayoutDirty() { SetVerticesDirty(); }

void Graphic::SetMaterialDirty() {
    m_MaterialDirty = true;
    Queue();
}

void Graphic::SetAllDirty() {
    m_MaterialDirty = true;
    SetVerticesDirty();
}

void Graphic::Queue() {
    // Marks made before the widget has an object only set the flags; OnAwake marks again and so
    // queues it.
    if (m_Queued || !HasGameObject()) return;
    m_Queued = true;
    GetEngine().GetService<UIRebuildRegistry>().Enqueue(*this);
}

void Graphic::OnAwake() {
    if (!GetGameObject().GetComponent<RectTransform>()) GetGameObject().AddComponent<RectTransform>();
    SetAllDirty();
}

void Graphic::Rebuild() {
    if (m_MaterialDirty) OnMaterialRebuild();
    // Both flags clear after OnMaterialRebuild, which absorbs marks made there, but before
    // OnPopulateMesh, so marks made by it or by an effect survive.
    m_MaterialDirty = false;
    m_VerticesDirty = false;
    // One helper reused by every rebuild keeps its buffers, so rebuilds allocate nothing once warm;
    // a rebuild started from inside another (an effect rebuilding a second widget) gets its own.
    thread_local VertexHelper shared;
    thread_local bool sharedInUse = false;
    VertexHelper local;
    VertexHelper& vh = sharedInUse ? local : shared;
    // Frees the shared helper on every exit, including a throw from GetRectTransform. A nested
    // rebuild on the local helper has owned false, so it leaves the outer rebuild's claim in
    // place.
    struct Release {
        bool& flag;
        bool owned;
        ~Release() {
            if (owned) flag = false;
        }
    } release{sharedInUse, &vh == &shared};
    sharedInUse = true;
    vh.Clear();
    OnPopulateMesh(vh);
    // Effects see the mesh in component order; each decides whether its own state lets it act.
    for (auto& c : GetGameObject().Components())
        if (auto* effect = dynamic_cast<BaseMeshEffect*>(c.get())) effect->ModifyMesh(vh);
    vh.FillMesh(m_Mesh);
    ++m_RebuildCount;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    Rect r = GetRectTransform().GetRect();
    UIVertex v;
    v.color = m_Color.ToColor32();
    UIVertex quad[4] = {v, v, v, v};
    // Corners run clockwise from the top left. For a rectangle from -50 to 50 on both axes, the
    // first is (-50, 50) with texture coordinate (0, 1).
    quad[0].position = {r.XMin(), r.YMax(), 0};
    quad[0].uv0 = {0, 1, 0, 0};
    quad[1].position = {r.XMax(), r.YMax(), 0};
    quad[1].uv0 = {1, 1, 0, 0};
    quad[2].position = {r.XMax(), r.YMin(), 0};
    quad[2].uv0 = {1, 0, 0, 0};
    quad[3].position = {r.XMin(), r.YMin(), 0};
    quad[3].uv0 = {0, 0, 0, 0};
    vh.AddUIVertexQuad(quad);
}

} // namespace engine
