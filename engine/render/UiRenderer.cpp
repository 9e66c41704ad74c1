/*
 * Turns the widgets below the overlay canvases into pixel-space triangles and draws them in
 * batches. Draw walks each canvas tree depth first, a parent before its children, so later widgets
 * paint over earlier ones, and the clip is handed down by value. Vertices are transformed as they
 * are added, which lets one batch mix objects with different transforms. m_Key describes the
 * pending batch and m_HasBatch tells whether there is one. A widget with another key makes Flush
 * draw the old batch first, and Draw flushes once more for the last.
 */
#include "engine/render/UiRenderer.h"

#include "engine/assets/Material.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Pixels to clip space for a target of width x height with the origin bottom-left.
void Orthographic(float* m, int width, int height) {
    // Column-major, so m[12] and m[13] are the translation. For a width of 800, x = 0 gives -1, x
    // = 400 gives 0 and x = 800 gives 1. Both sizes must be non-zero, since they are divisors.
    std::fill(m, m + 16, 0.0f);
    m[0] = 2.0f / static_cast<float>(width);
    m[5] = 2.0f / static_cast<float>(height);
    m[10] = -1.0f;
    m[12] = -1.0f;
    m[13] = -1.0f;
    m[15] = 1.0f;
}

void Copy(float* out, const Vector4& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

// Checked before a mesh is merged: in the shared buffer an index past its own vertices would reach
// another widget's vertices or run off the end. An index count that is not a multiple of three is
// rejected too, as it would shift the triangles of every widget after it in the batch.
bool IndicesInRange(const UIMesh& mesh) {
    const size_t n = mesh.vertices.size();
    if (mesh.indices.size() % 3 != 0) return false;
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [n](uint32_t i) { return i < n; });
}

} // namespace

UiRenderer::UiRenderer(GlesDevice& device) : m_Device(device), m_Textures(device), m_Programs(device) {}

UiRenderer::~UiRenderer() { Release(); }

void UiRenderer::Release() {
    m_Textures.Clear();
    m_Programs.Clear();
}

std::vector<Canvas*> UiRenderer::CanvasesInOrder(Engine& engine) {
    std::vector<Canvas*> canvases;
    for (Canvas* canvas : engine.GetService<UIRebuildRegistry>().Canvases()) {
        if (!canvas->HasGameObject() || !canvas->IsActiveAndEnabled() || !canvas->IsRootCanvas()) continue;
        if (canvas->GetRenderMode() != RenderMode::ScreenSpaceOverlay) continue;
        canvases.push_back(canvas);
    }
    // The sort must be stable: canvases with equal sorting order keep the order in which the
    // registry lists them.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->SortingOrder() < b->SortingOrder(); });
    return canvases;
}

RenderStats UiRenderer::Draw(Engine& engine, int width, int height) {
    m_Stats = {};
    // Both caches are swept before any widget is collected, so no sweep falls between taking a
    // texture id for a batch key and drawing with it.
    m_Textures.Sweep();
    m_Programs.Sweep();
    m_Device.BeginFrame(width, height, 0.0f, 0.0f, 0.0f, 1.0f);
    Orthographic(m_Projection, width, height);
    for (Canvas* canvas : CanvasesInOrder(engine))
        DrawTree(canvas->GetGameObject(), Clip{}, canvas->AdditionalShaderChannels());
    // The last batch has no following widget to push it out, so it is drawn here, before the
    // statistics are returned.
    Flush();
    // Flush leaves the scissor of its last batch set; it is reset so that it does not cut off
    // later drawing.
    m_Device.SetScissor(nullptr);
    return m_Stats;
}

void UiRenderer::DrawTree(GameObject& object, Clip clip, uint32_t channels) {
    // An inactive object hides its whole subtree, while a disabled graphic below skips only itself
    // and its children are still visited.
    if (!object.ActiveInHierarchy()) return;
    if (Graphic* graphic = object.GetComponent<Graphic>(); graphic && graphic->Enabled())
        AddWidget(*graphic, clip, channels);
    // Taken after the object's own graphic was added: a scroll view clips its children, not its
    // own background.
    const Clip inner = ClipOf(object, clip);
    for (size_t i = 0; i < object.ChildCount(); ++i) DrawTree(object.GetChild(i), inner, channels);
}

UiRenderer::Clip UiRenderer::ClipOf(GameObject& object, Clip outer) const {
    ScrollRect* scroll = object.GetComponent<ScrollRect>();
    RectTransform* rect = object.GetComponent<RectTransform>();
    if (!scroll || !scroll->Enabled() || !rect) return outer;
    const auto corners = rect->GetWorldCorners();
    // A scissor is axis-aligned, so a rotated rectangle clips to the bounding box of its four
    // corners.
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vector3& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    int x0 = static_cast<int>(std::lround(minX)), y0 = static_cast<int>(std::lround(minY));
    int x1 = static_cast<int>(std::lround(maxX)), y1 = static_cast<int>(std::lround(maxY));
    // Nested scroll views intersect. With an outer box from x = 100 to 300 and an inner one from
    // 250 to 400, x0 is 250 and x1 is 300, a width of 50.
    if (outer.on) {
        x0 = std::max(x0, outer.box.x);
        y0 = std::max(y0, outer.box.y);
        x1 = std::min(x1, outer.box.x + outer.box.width);
        y1 = std::min(y1, outer.box.y + outer.box.height);
    }
    Clip clip;
    clip.on = true;
    // Boxes that do not overlap give a negative difference, which becomes 0. The clip stays on
    // with an empty box, and AddWidget drops what falls under it.
    clip.box = ScissorBox{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    return clip;
}

void UiRenderer::AddWidget(Graphic& graphic, const Clip& clip, uint32_t channels) {
    const UIMesh& mesh = graphic.Mesh();
    // These early returns come before the key comparison, so a widget that draws nothing neither
    // splits the pending batch nor counts in the statistics.
    if (mesh.indices.empty()) return;
    if (clip.on && (clip.box.width == 0 || clip.box.height == 0)) return;
    if (!IndicesInRange(mesh)) {
        Log::Warning("widget \"" + Log::Quote(graphic.GetGameObject().Name()) +
                     "\" has a mesh with indices outside its vertices: not drawn");
        return;
    }
    const Texture* mainTexture = graphic.MainTexture();
    // The canvas channels need no place in the key, because they are already applied to the
    // vertices. The texture size is carried for ApplyMaterial but not compared.
    BatchKey key{graphic.GetMaterial(), m_Textures.Get(mainTexture), mainTexture ? mainTexture->Width() : 1,
                 mainTexture ? mainTexture->Height() : 1, clip};
    // Must run before m_Key is replaced, since Flush takes the material, texture and clip of the
    // old batch from it.
    if (m_HasBatch && !(key == m_Key)) Flush();
    m_Key = key;
    m_HasBatch = true;
    ++m_Stats.widgets;

    // The transform is affine: three points give the whole map from widget space to pixels.
    const Transform& t = graphic.GetGameObject().GetTransform();
    // Subtracting the origin leaves pure axis vectors. For an object at (100, 50) scaled by 2, o
    // is (100, 50), ex is (2, 0) and ey is (0, 2), so vertex (10, 5) lands on (120, 60).
    const Vector3 o = t.TransformPoint(Vector3{0, 0, 0});
    const Vector3 ex = t.TransformPoint(Vector3{1, 0, 0}) - o;
    const Vector3 ey = t.TransformPoint(Vector3{0, 1, 0}) - o;
    // Read before the vertices are appended: with 4 vertices already in the batch, this mesh's
    // index 2 becomes 6.
    const uint32_t base = static_cast<uint32_t>(m_Vertices.size());
    for (const UIVertex& v : mesh.vertices) {
        // Zero-initialised, so uv channels the canvas does not keep reach the shader as zeros
        // rather than leftovers.
        RenderVertex r{};
        r.position[0] = o.x + ex.x * v.position.x + ey.x * v.position.y;
        r.position[1] = o.y + ex.y * v.position.x + ey.y * v.position.y;
        r.position[2] = 0.0f;
        r.color[0] = v.color.r;
        r.color[1] = v.color.g;
        r.color[2] = v.color.b;
        r.color[3] = v.color.a;
        Copy(r.uv0, v.uv0);
        if (channels & ADDITIONAL_CHANNELS_TEXCOORD1) Copy(r.uv1, v.uv1);
        if (channels & ADDITIONAL_CHANNELS_TEXCOORD2) Copy(r.uv2, v.uv2);
        if (channels & ADDITIONAL_CHANNELS_TEXCOORD3) Copy(r.uv3, v.uv3);
        m_Vertices.push_back(r);
    }
    for (uint32_t i : mesh.indices) m_Indices.push_back(base + i);
}

// Sets all state the batch's program needs. UseProgram comes first because GL uniforms go to the
// program in use. Unit 0 belongs to the main texture; other textures take units from 1 upwards.
void UiRenderer::ApplyMaterial(ShaderProgram& program, const Material& material, const BatchKey& key) {
    const unsigned mainTexture = key.texture;
    m_Device.UseProgram(program.program);
    m_Device.SetUniformMatrix(program.mvp, m_Projection);
    m_Device.BindTexture(0, mainTexture);
    m_Device.SetUniformInt(m_Programs.Uniform(program, Material::MAIN_TEXTURE), 0);
    // Texel size of the main texture: 1 / width, 1 / height, width, height.
    const float w = static_cast<float>(std::max(1, key.textureWidth)),
                h = static_cast<float>(std::max(1, key.textureHeight));
    // A 256 x 128 texture gives (1/256, 1/128, 256, 128).
    m_Device.SetUniform(m_Programs.Uniform(program, "_MainTex_TexelSize"), 1.0f / w, 1.0f / h, w, h);
    int unit = 1;
    auto apply = [&](const std::string& name, MaterialPropertyKind kind) {
        if (name == Material::MAIN_TEXTURE) return;
        const int location = m_Programs.Uniform(program, name);
        // The program has no such uniform. Leaving here also means that an unused texture takes no
        // unit.
        if (location < 0) return;
        switch (kind) {
        case MaterialPropertyKind::Color: {
            const Color c = material.GetColor(name);
            m_Device.SetUniform(location, c.r, c.g, c.b, c.a);
            break;
        }
        case MaterialPropertyKind::Vector: {
            const Vector4 v = material.GetVector(name);
            m_Device.SetUniform(location, v.x, v.y, v.z, v.w);
            break;
        }
        case MaterialPropertyKind::Float: m_Device.SetUniform(location, material.GetFloat(name)); break;
        case MaterialPropertyKind::Int:
            // Shaders declare int properties as int or float uniforms; the program says which.
            if (ShaderPrograms::IsIntUniform(program, name))
                m_Device.SetUniformInt(location, material.GetInt(name));
            else
                m_Device.SetUniform(location, static_cast<float>(material.GetInt(name)));
            break;
        case MaterialPropertyKind::Texture:
            // Units 1 to 7 serve the additional textures; once they are used up, further ones are
            // left unbound.
            if (unit >= 8) return;
            m_Device.BindTexture(unit, m_Textures.Get(material.GetTexture(name)));
            m_Device.SetUniformInt(location, unit++);
            break;
        }
    };
    // "_Color" is white unless set, also for shaders that do not declare it.
    const Color c = material.GetColor();
    m_Device.SetUniform(m_Programs.Uniform(program, Material::COLOR), c.r, c.g, c.b, c.a);
    // The two loops split the properties: first those the shader declares and the material has no
    // kind for, then those the material holds, with the material's own kind. Either may overwrite
    // the colour set above.
    if (const Shader* shader = material.GetShader())
        for (const ShaderProperty& p : shader->Properties())
            if (!material.PropertyKind(p.name)) apply(p.name, p.kind);
    for (const std::string& name : material.PropertyNames())
        if (auto kind = material.PropertyKind(name)) apply(name, *kind);
    // Bound again because the loops look up and bind other textures after the first bind; unit 0
    // has to hold the main texture when the draw starts.
    m_Device.BindTexture(0, mainTexture);
}

// Draws the pending batch and empties the buffers, so the next widget starts again at base 0.
// Without a batch it does nothing, which lets Draw call it even when no widget was added.
void UiRenderer::Flush() {
    if (!m_HasBatch || m_Indices.empty()) {
        m_HasBatch = false;
        return;
    }
    ShaderProgram& program = m_Programs.Get(m_Key.material->GetShader());
    ApplyMaterial(program, *m_Key.material, m_Key);
    m_Device.SetScissor(m_Key.clip.on ? &m_Key.clip.box : nullptr);
    m_Device.DrawTriangles(m_Vertices, m_Indices);
    ++m_Stats.drawCalls;
    m_Stats.vertices += m_Vertices.size();
    m_Vertices.clear();
    m_Indices.clear();
    m_HasBatch = false;
}

} // namespace engine
