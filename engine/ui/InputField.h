// A one-line text input: a click focuses it; while focused it takes the text typed each frame at
// its caret (a backspace deletes the character before the caret, a line break ends the edit) and
// raises value-changed with the new text; ending the edit (a line break, a press elsewhere, or
// DeactivateInputField) raises end-edit. Its text shows in a text widget below it.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/assets/ComponentEvent.h"
#include "engine/scene/Component.h"
#include "engine/ui/ChildRef.h"
#include "engine/ui/EventHandlers.h"

#include <string>

namespace engine {

class Text;

class InputField : public Cloneable<InputField>, public IPointerClickHandler {
public:
    static constexpr size_t MAX_TEXT_BYTES = 16384;

    const std::string& GetText() const { return m_Text; }
    // Sets the text (cut to the character limit) without raising value-changed.
    void SetText(std::string text);
    // Characters (code points) kept at most; 0 for no limit but MAX_TEXT_BYTES.
    int CharacterLimit() const { return m_CharacterLimit; }
    void SetCharacterLimit(int limit) { m_CharacterLimit = limit < 0 ? 0 : limit; }
    // Caret position in characters from the start.
    int CaretPosition() const { return m_Caret; }
    void SetCaretPosition(int caret);
    bool IsFocused() const { return m_Focused; }
    void ActivateInputField();
    void DeactivateInputField();

    Text* TextComponent() const;
    void SetTextComponent(Text* text);
    WeakRef<Text> TextComponentRef() const;
    void SetTextComponentRef(WeakRef<Text> target);

    void OnPointerClick(PointerEventData& e) override;

    ComponentEvent<std::string> onValueChanged;
    ComponentEvent<std::string> onEndEdit;

protected:
    void OnFrame() override;

private:
    void Type(const std::string& typed);
    void Show();
    int Length() const;

    std::string m_Text;
    int m_CharacterLimit = 0;
    int m_Caret = 0;
    bool m_Focused = false;
    bool m_FocusedThisFrame = false;
    ChildRef<Text> m_TextComponent;
};

} // namespace engine
