// A slider widget: a value clamped to [MinValue, MaxValue] (0 to 1 by default), with a change
// callback, and an optional fill (a rect transform below it) whose right anchor follows the
// value, so the fill covers that fraction of its area from the left. While interactable, pressing
// or dragging on it sets the value from the pointer's place across the fill's area.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/assets/ComponentEvent.h"
#include "engine/scene/Component.h"
#include "engine/ui/ChildRef.h"
#include "engine/ui/EventHandlers.h"

#include <functional>

namespace engine {

class RectTransform;

class Slider : public Cloneable<Slider>, public IPointerDownHandler, public IDragHandler {
public:
    float Value() const { return m_Value; }
    void SetValue(float value);
    float MinValue() const { return m_Min; }
    float MaxValue() const { return m_Max; }
    void SetRange(float min, float max);
    void SetMinValue(float min) { SetRange(min, m_Max); }
    void SetMaxValue(float max) { SetRange(m_Min, max); }
    // Fraction of the range the value covers, for presenters.
    float NormalizedValue() const { return m_Max > m_Min ? (m_Value - m_Min) / (m_Max - m_Min) : 0.0f; }

    RectTransform* FillRect() const;
    void SetFillRect(RectTransform* fill);
    // The fill's object, the form templates store.
    WeakRef<GameObject> FillObject() const;
    void SetFillObject(WeakRef<GameObject> fill);

    bool Interactable() const { return m_Interactable; }
    void SetInteractable(bool interactable) { m_Interactable = interactable; }
    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;

    std::function<void(float)> OnValueChanged;
    // The same change for listeners and template bindings.
    ComponentEvent<float> onValueChanged;

protected:
    void OnAwake() override { UpdateFill(); }

private:
    void UpdateFill();
    void SetFromPointer(const Vector2& screen);

    float m_Value = 0.0f;
    float m_Min = 0.0f;
    float m_Max = 1.0f;
    bool m_Interactable = true;
    ChildRef<RectTransform> m_Fill;
};

} // namespace engine
