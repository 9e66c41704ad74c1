#include "engine/ui/CanvasScaler.h"

#include "engine/device/Screen.h"

#include <algorithm>
#include <cmath>

namespace engine {

void CanvasScaler::SetReferenceResolution(const Vector2& r) {
    m_Reference = {std::max(1.0f, std::isfinite(r.x) ? r.x : 1.0f), std::max(1.0f, std::isfinite(r.y) ? r.y : 1.0f)};
}

void CanvasScaler::SetMatchWidthOrHeight(float match) {
    m_Match = std::clamp(std::isfinite(match) ? match : 0.0f, 0.0f, 1.0f);
}

float CanvasScaler::ComputeScaleFactor() const {
    if (m_Mode == ScaleMode::ConstantPixelSize) return m_Constant;
    float logWidth = std::log2(static_cast<float>(Screen::Width()) / m_Reference.x);
    float logHeight = std::log2(static_cast<float>(Screen::Height()) / m_Reference.y);
    return std::exp2(logWidth + (logHeight - logWidth) * m_Match);
}

} // namespace engine
