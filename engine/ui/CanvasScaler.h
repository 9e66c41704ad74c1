// Sets the scale factor of the root canvas on its object: a constant factor, or one that fits a
// reference resolution to the screen.
// Thread rule: main thread only. Lifetime: a component of the canvas's object; the canvas reads
// it at every UI step.
#pragma once

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
// How a reference resolution fits the screen: blending between matching its width (0) and its
// height (1) on a logarithmic scale, expanding (the whole reference area stays on the screen,
// whatever its shape) or shrinking (the reference area covers the screen).
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class CanvasScaler : public Cloneable<CanvasScaler> {
public:
    ScaleMode UiScaleMode() const { return m_Mode; }
    void SetUiScaleMode(ScaleMode mode) { m_Mode = mode; }
    Vector2 ReferenceResolution() const { return m_Reference; }
    // Non-positive sizes are raised to one pixel.
    void SetReferenceResolution(const Vector2& resolution);
    ScreenMatchMode GetScreenMatchMode() const { return m_MatchMode; }
    void SetScreenMatchMode(ScreenMatchMode mode);
    float MatchWidthOrHeight() const { return m_Match; }
    void SetMatchWidthOrHeight(float match);
    float ConstantScaleFactor() const { return m_Constant; }
    void SetConstantScaleFactor(float factor) { m_Constant = factor; }

    float ComputeScaleFactor() const;

private:
    ScaleMode m_Mode = ScaleMode::ConstantPixelSize;
    Vector2 m_Reference{800.0f, 600.0f};
    ScreenMatchMode m_MatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float m_Match = 0.0f;
    float m_Constant = 1.0f;
};

} // namespace engine
