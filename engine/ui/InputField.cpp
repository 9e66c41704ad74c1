/*
 * Edits one line of UTF-8 text from per-frame input. ActivateInputField takes the focus and the
 * event system's selection; OnFrame then feeds typed characters to Type until a line break or a
 * selection change leads to DeactivateInputField. m_Caret counts characters while m_Text is
 * indexed in bytes, so edits convert through ByteOffset. Show passes the text on to the text
 * widget.
 */
#include "engine/ui/InputField.h"

#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextGenerator.h"

#include <algorithm>

namespace engine {

namespace {

// Byte offset of character index in a UTF-8 string.
size_t ByteOffset(const std::string& s, int index) {
    // Stops at the end of the string, so an index past the last character gives s.size(). With a
    // two-byte second character, index 2 gives byte 3.
    size_t i = 0;
    for (int n = 0; i < s.size() && n < index; ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

int CharCount(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

int InputField::Length() const { return CharCount(m_Text); }

void InputField::SetText(std::string text) {
    size_t limit = m_CharacterLimit > 0 ? ByteOffset(text, m_CharacterLimit) : text.size();
    // The byte cap can fall inside a character. If a two-byte one starts at byte 16383, limit
    // 16384 points at its second byte and the loop below steps back to 16383.
    limit = std::min(limit, MAX_TEXT_BYTES);
    while (limit > 0 && limit < text.size() && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    text.resize(std::min(limit, text.size()));
    m_Text = std::move(text);
    m_Caret = std::min(m_Caret, Length());
    Show();
}

void InputField::SetCaretPosition(int caret) { m_Caret = std::clamp(caret, 0, Length()); }

Text* InputField::TextComponent() const { return HasGameObject() ? m_TextComponent.Get(GetGameObject()) : nullptr; }

void InputField::SetTextComponent(Text* text) {
    m_TextComponent.Set(GetGameObject(), text);
    Show();
}

void InputField::ActivateInputField() {
    if (m_Focused || !IsActiveAndEnabled()) return;
    m_Focused = true;
    m_FocusedThisFrame = true;
    m_Caret = Length();
    if (EventSystem* es = EventSystem::Current()) es->SetSelectedGameObject(&GetGameObject());
}

void InputField::DeactivateInputField() {
    if (!m_Focused) return;
    // Cleared before the event, so a handler that calls this again returns at once instead of
    // raising end-edit twice.
    m_Focused = false;
    onEndEdit.Invoke(m_Text);
}

void InputField::OnPointerClick(PointerEventData& e) {
    (void)e;
    ActivateInputField();
}

void InputField::OnFrame() {
    if (!m_Focused) return;
    EventSystem* es = EventSystem::Current();
    // The first frame after activation is exempt from the selection test, and without an event
    // system the selection does not end the edit.
    if (!m_FocusedThisFrame && es && es->CurrentSelectedGameObject() != &GetGameObject()) {
        DeactivateInputField(); // pressed elsewhere
        return;
    }
    m_FocusedThisFrame = false;
    if (const std::string& typed = Input::InputString(); !typed.empty()) Type(typed);
}

void InputField::Type(const std::string& typed) {
    // Kept to find the net change: a character typed and deleted within one call raises nothing.
    std::string before = m_Text;
    const int limit = m_CharacterLimit > 0 ? m_CharacterLimit : INT32_MAX;
    bool end = false;
    for (char32_t ch : TextGenerator::DecodeUtf8(typed)) {
        if (ch == U'\n' || ch == U'\r') {
            end = true;
            // Characters after the line break are dropped.
            break;
        }
        if (ch == U'\b') {
            if (m_Caret > 0) {
                // Both offsets are character boundaries, so a multi-byte character is erased
                // whole.
                size_t from = ByteOffset(m_Text, m_Caret - 1), to = ByteOffset(m_Text, m_Caret);
                m_Text.erase(from, to - from);
                --m_Caret;
            }
            continue;
        }
        if (ch < 0x20 || ch == 0x7F) continue;
        // For example, U+00E9 takes the two-byte form and becomes 0xC3 0xA9.
        std::string bytes;
        // Re-encode the one character.
        if (ch < 0x80)
            bytes = static_cast<char>(ch);
        else if (ch < 0x800)
            bytes = {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))};
        else if (ch < 0x10000)
            bytes = {static_cast<char>(0xE0 | (ch >> 12)), static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (ch & 0x3F))};
        else
            bytes = {static_cast<char>(0xF0 | (ch >> 18)), static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((ch >> 6) & 0x3F)), static_cast<char>(0x80 | (ch & 0x3F))};
        // Skips the character instead of stopping, so a later backspace or line break in the same
        // input still counts.
        if (Length() >= limit || m_Text.size() + bytes.size() > MAX_TEXT_BYTES) continue;
        m_Text.insert(ByteOffset(m_Text, m_Caret), bytes);
        ++m_Caret;
    }
    if (m_Text != before) {
        Show();
        onValueChanged.Invoke(m_Text);
    }
    // Runs last, so value-changed is raised before end-edit.
    if (end) DeactivateInputField();
}

void InputField::Show() {
    if (Text* t = TextComponent()) t->SetText(m_Text);
}

WeakRef<Text> InputField::TextComponentRef() const { return TextComponent(); }

void InputField::SetTextComponentRef(WeakRef<Text> target) { SetTextComponent(target.Get()); }

} // namespace engine
