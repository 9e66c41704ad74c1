/*
 * Pointer down and up only track the pressed state; a click is checked separately in Press, so it
 * never depends on that flag.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::OnPointerDown(PointerEventData& e) {
    (void)e;
    m_Pressed = IsInteractable();
}

void Button::OnPointerUp(PointerEventData& e) {
    (void)e;
    m_Pressed = false;
}

void Button::OnPointerClick(PointerEventData& e) {
    (void)e;
    Press();
}

void Button::Press() {
    if (IsInteractable()) onClick.Invoke();
}

} // namespace engine
