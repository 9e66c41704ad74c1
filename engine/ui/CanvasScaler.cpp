/*
 * Turns the screen size and a reference resolution into one scale factor, which
 * Canvas::UpdateLayout hands to SetScaleFactor. The setters for resolution, match and match mode
 * replace bad input, so the division and the switch need no checks.
 */
#include "engine/ui/CanvasScaler.h"

#include "engine/device/Screen.h"

#include <algorithm>
#include <cmath>

namespace engine {

void CanvasScaler::SetReferenceResolution(const Vector2& r) {
    m_Reference = {std::max(1.0f, std::isfinite(r.x) ? r.x : 1.0f), std::max(1.0f, std::isfinite(r.y) ? r.y : 1.0f)};
}

void CanvasScaler::SetMatchWidthOrHeight(float match) {
    // std::clamp would let NaN through, so it is replaced first; an infinite match also becomes 0,
    // not 1.
    m_Match = std::clamp(std::isfinite(match) ? match : 0.0f, 0.0f, 1.0f);
}

void CanvasScaler::SetScreenMatchMode(ScreenMatchMode mode) {
    // A template's number may name no mode at all.
    const bool known = mode == ScreenMatchMode::MatchWidthOrHeight || mode == ScreenMatchMode::Expand ||
                       mode == ScreenMatchMode::Shrink;
    m_MatchMode = known ? mode : ScreenMatchMode::MatchWidthOrHeight;
}

float CanvasScaler::ComputeScaleFactor() const {
    if (m_Mode == ScaleMode::ConstantPixelSize) return m_Constant;
    const float byWidth = static_cast<float>(Screen::Width()) / m_Reference.x;
    const float byHeight = static_cast<float>(Screen::Height()) / m_Reference.y;
    switch (m_MatchMode) {
    case ScreenMatchMode::Expand: return std::min(byWidth, byHeight);
    case ScreenMatchMode::Shrink: return std::max(byWidth, byHeight);
    case ScreenMatchMode::MatchWidthOrHeight: break;
    }
    // Blending the logarithms treats doubling and halving alike: byWidth 2 and byHeight 1 with a
    // match of 0.5 give logs 1 and 0, their middle 0.5, and 2^0.5, about 1.41.
    const float logWidth = std::log2(byWidth);
    const float logHeight = std::log2(byHeight);
    return std::exp2(logWidth + (logHeight - logWidth) * m_Match);
}

} // namespace engine
