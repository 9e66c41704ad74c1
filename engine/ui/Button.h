// A button: takes the presses that reach it and raises its click event when a click reaches it while it is interactable
// and the component itself is enabled and active. OnPointerClick is the normal click handling; a derived button may
// replace it and still call Press() (or the base) for the normal handling. Thread rule: main thread only. Lifetime: a
// component of its object.
#pragma once

#include "engine/assets/ComponentEvent.h"
#include "engine/scene/Component.h"
#include "engine/ui/EventHandlers.h"

namespace engine {

class Button : public Cloneable<Button>,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler {
public:
    bool Interactable() const { return m_Interactable; }
    void SetInteractable(bool interactable) { m_Interactable = interactable; }
    bool IsInteractable() const { return m_Interactable && IsActiveAndEnabled(); }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    // True between a press on the button and its release.
    bool IsPressed() const { return m_Pressed; }
    // Fires the click event when interactable.
    void Press();

    ComponentEvent<> onClick;

private:
    bool m_Interactable = true;
    bool m_Pressed = false;
};

} // namespace engine
