// Draws the UI: every root screen-space canvas and its widgets, consecutive widgets with the same
// material, texture and clip sharing one draw call.
// Thread rule: the render thread (the main thread). Lifetime: owned by the render service,
// within the GL context's life.
#pragma once

#include "engine/render/GlesDevice.h"
#include "engine/render/GpuTextures.h"
#include "engine/render/RenderVertex.h"
#include "engine/render/ShaderPrograms.h"

#include <cstdint>
#include <vector>

namespace engine {

class Engine;
class GameObject;
class Graphic;
class Material;
class Canvas;

struct RenderStats {
    int drawCalls = 0;
    int widgets = 0;
    size_t vertices = 0;
};

class UiRenderer {
public:
    explicit UiRenderer(GlesDevice& device);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Clears the bound target of width x height pixels and draws the engine's canvases on it: every
    // root screen-space canvas in sorting order (lower first; equal orders in the order the canvases
    // were made), and below each its widgets in tree order, each widget's mesh as built (positions
    // through its transform, vertex colours, uv0 and the uv1 to uv3 the canvas keeps) with its
    // material's shader and properties and its main texture. A scroll view clips what lies below it
    // to its rectangle (scissor). Meshes with indices outside their vertices are skipped.
    RenderStats Draw(Engine& engine, int width, int height);
    // The canvases Draw would draw, in drawing order.
    static std::vector<Canvas*> CanvasesInOrder(Engine& engine);

    GpuTextures& Textures() { return m_Textures; }
    ShaderPrograms& Programs() { return m_Programs; }
    // Releases every GPU object (before the context goes).
    void Release();

private:
    struct Clip {
        bool on = false;
        ScissorBox box;
        bool operator==(const Clip& o) const {
            return on == o.on && (!on || (box.x == o.box.x && box.y == o.box.y && box.width == o.box.width &&
                                          box.height == o.box.height));
        }
    };
    struct BatchKey {
        const Material* material = nullptr;
        unsigned texture = 0;
        int textureWidth = 1, textureHeight = 1;
        Clip clip;
        bool operator==(const BatchKey& o) const {
            return material == o.material && texture == o.texture && clip == o.clip;
        }
    };

    void DrawTree(GameObject& object, Clip clip, uint32_t channels);
    Clip ClipOf(GameObject& object, Clip outer) const;
    void AddWidget(Graphic& graphic, const Clip& clip, uint32_t channels);
    void Flush();
    void ApplyMaterial(ShaderProgram& program, const Material& material, const BatchKey& key);

    GlesDevice& m_Device;
    GpuTextures m_Textures;
    ShaderPrograms m_Programs;
    BatchKey m_Key;
    bool m_HasBatch = false;
    std::vector<RenderVertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    float m_Projection[16] = {};
    RenderStats m_Stats;
};

} // namespace engine
