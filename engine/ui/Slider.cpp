/*
 * Keeps a clamped value and mirrors it in the fill's right anchor. Presses and drags both go
 * through SetFromPointer, which maps a screen x to a value and hands it to SetValue, where
 * listeners are told. SetRange can move the value as well, but only updates the fill.
 */
#include "engine/ui/Slider.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Slider::SetValue(float value) {
    // NaN would pass through the clamp and never compare equal to the stored value.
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
    // std::clamp needs ordered bounds; a minimum of 5 set on the range 0 to 1 gives 1 to 5.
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

void Slider::OnPointerDown(PointerEventData& e) { SetFromPointer(e.position); }

void Slider::OnDrag(PointerEventData& e) { SetFromPointer(e.position); }

void Slider::SetFromPointer(const Vector2& screen) {
    if (!m_Interactable || !IsActiveAndEnabled()) return;
    // Across the fill's area (its parent), else across the slider itself; screen-space canvases.
    RectTransform* fill = FillRect();
    RectTransform* area = fill ? fill->ParentRect() : nullptr;
    if (!area) area = GetGameObject().GetComponent<RectTransform>();
    if (!area) return;
    auto corners = area->GetWorldCorners();
    const float left = corners[0].x, width = corners[2].x - corners[0].x;
    // Negated so that a NaN width is turned away along with zero, before the division.
    if (!(width > 0)) return;
    // With range 10 to 20, left 100 and width 200, a pointer at 150 gives 0.25 and so 12.5.
    SetValue(m_Min + std::clamp((screen.x - left) / width, 0.0f, 1.0f) * (m_Max - m_Min));
}

void Slider::UpdateFill() {
    RectTransform* fill = FillRect();
    if (!fill) return;
    fill->SetAnchors({0, 0}, {NormalizedValue(), 1});
}

} // namespace engine
