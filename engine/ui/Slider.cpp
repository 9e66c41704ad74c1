#include "engine/ui/Slider.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Slider::SetValue(float value) {
    if (std::isnan(value)) return;
    float v = std::clamp(value, m_Min, m_Max);
    if (v == m_Value) return;
    m_Value = v;
    UpdateFill();
    if (OnValueChanged) OnValueChanged(v);
    onValueChanged.Invoke(v);
}

void Slider::SetRange(float min, float max) {
    if (std::isnan(min) || std::isnan(max)) return;
    if (max < min) std::swap(min, max);
    m_Min = min;
    m_Max = max;
    m_Value = std::clamp(m_Value, m_Min, m_Max);
    UpdateFill();
}

RectTransform* Slider::FillRect() const { return HasGameObject() ? m_Fill.Get(GetGameObject()) : nullptr; }

void Slider::SetFillRect(RectTransform* fill) {
    m_Fill.Set(GetGameObject(), fill);
    UpdateFill();
}

WeakRef<GameObject> Slider::FillObject() const {
    RectTransform* fill = FillRect();
    return fill ? &fill->GetGameObject() : nullptr;
}

void Slider::SetFillObject(WeakRef<GameObject> fill) {
    GameObject* o = fill.Get();
    SetFillRect(o ? o->GetComponent<RectTransform>() : nullptr);
}

void Slider::UpdateFill() {
    RectTransform* fill = FillRect();
    if (!fill) return;
    fill->SetAnchors({0, 0}, {NormalizedValue(), 1});
}

} // namespace engine
