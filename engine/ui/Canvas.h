// The root of a UI: widgets live below an object with a canvas. A root screen-space canvas covers
// the screen in pixels divided by its scale factor (set by a CanvasScaler beside it), so world units
// under it are screen pixels. It carries the sorting order (higher is drawn and hit above lower) and
// the additional shader channels that meshes under it keep for the renderer.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/scene/Component.h"

#include <cstdint>

namespace engine {

class RectTransform;

// Vertex data beyond position, colour and uv0 that a canvas passes to shaders.
enum AdditionalCanvasShaderChannels : uint32_t {
    ADDITIONAL_CHANNELS_NONE = 0,
    ADDITIONAL_CHANNELS_TEXCOORD1 = 1,
    ADDITIONAL_CHANNELS_TEXCOORD2 = 2,
    ADDITIONAL_CHANNELS_TEXCOORD3 = 4,
    ADDITIONAL_CHANNELS_NORMAL = 8,
    ADDITIONAL_CHANNELS_TANGENT = 16,
};

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

class Canvas : public Cloneable<Canvas> {
public:
    int SortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order) { m_SortingOrder = order; }
    RenderMode GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(RenderMode mode) { m_RenderMode = mode; }
    uint32_t AdditionalShaderChannels() const { return m_Channels; }
    void SetAdditionalShaderChannels(uint32_t flags) { m_Channels = flags; }
    float ScaleFactor() const { return m_ScaleFactor; }
    void SetScaleFactor(float factor);

    // True when no canvas sits above this one.
    bool IsRootCanvas() const;
    // The canvas highest above this one (itself when it is the root).
    Canvas& RootCanvas();
    RectTransform& GetRectTransform() const;

    // Sizes a root screen-space canvas to the screen and lays its tree out; the UI step calls it.
    void UpdateLayout();

protected:
    void OnAwake() override;

private:
    int m_SortingOrder = 0;
    RenderMode m_RenderMode = RenderMode::ScreenSpaceOverlay;
    uint32_t m_Channels = ADDITIONAL_CHANNELS_NONE;
    float m_ScaleFactor = 1.0f;
};

} // namespace engine
