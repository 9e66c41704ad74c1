// Logs what happens to input fields: each change of their text and the end of editing, with the
// text (cut to a bounded length) and the field's object name. Code passes the input field; a
// template binds the field's value-changed and end-edit events to a Sample beside the field, which
// logs the text the event carries with its own object's name.
// Thread rule: main thread only. Lifetime: a scene component.
#pragma once

#include "engine/scene/Component.h"
#include "engine/ui/InputField.h"

#include <string>
#include <string_view>

class Sample : public engine::Cloneable<Sample> {
public:
    // Longest piece of a field's text that goes into a log line.
    static constexpr size_t MAX_LOGGED_TEXT = 256;

    void OnValueChange(engine::InputField& o);
    void OnEndEdit(engine::InputField& o);

    static void RegisterType();

private:
    void OnValueChangeText(std::string text);
    void OnEndEditText(std::string text);
    static void LogEvent(std::string_view what, std::string_view text, std::string_view objectName);
};
