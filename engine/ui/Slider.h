// A slider widget: a value clamped to [MinValue, MaxValue] (0 to 1 by default), with a
// change callback. Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/scene/Component.h"

#include <algorithm>
#include <functional>

namespace engine {

class Slider : public Cloneable<Slider> {
public:
    float Value() const { return m_Value; }
    void SetValue(float value) {
        float v = std::clamp(value, m_Min, m_Max);
        if (v == m_Value) return;
        m_Value = v;
        if (OnValueChanged) OnValueChanged(v);
    }
    float MinValue() const { return m_Min; }
    float MaxValue() const { return m_Max; }
    void SetRange(float min, float max) {
        m_Min = min;
        m_Max = max;
        m_Value = std::clamp(m_Value, m_Min, m_Max);
    }
    // Fraction of the range the value covers, for presenters.
    float NormalizedValue() const { return m_Max > m_Min ? (m_Value - m_Min) / (m_Max - m_Min) : 0.0f; }

    std::function<void(float)> OnValueChanged;

private:
    float m_Value = 0.0f;
    float m_Min = 0.0f;
    float m_Max = 1.0f;
};

} // namespace engine
