/*
 * Turns input field events into log entries through one shared formatter. Code that holds the
 * field calls the methods taking it, while template bindings reach the private text versions,
 * which are registered under the public names.
 */
#include "ui/Sample.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"

namespace {

// At most maxBytes of text, cut before a UTF-8 continuation byte so no character is split.
std::string Excerpt(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // The text is longer than maxBytes here, so text[cut] is in range. With a limit of 256 and a
    // two-byte character starting at byte 255, cut steps back to 255; the dots are added on top of
    // the limit.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace

void Sample::LogEvent(std::string_view what, std::string_view text, std::string_view objectName) {
    engine::Log::Info("Sample:" + std::string(what) + "[" + Excerpt(objectName, MAX_LOGGED_TEXT) + "] (" +
                      Excerpt(text, MAX_LOGGED_TEXT) + ")");
}

void Sample::OnValueChange(engine::InputField& o) { LogEvent("OnValueChange", o.GetText(), o.GetGameObject().Name()); }

void Sample::OnEndEdit(engine::InputField& o) { LogEvent("OnEndEdit", o.GetText(), o.GetGameObject().Name()); }

void Sample::OnValueChangeText(std::string text) { LogEvent("OnValueChange", text, GetGameObject().Name()); }

void Sample::OnEndEditText(std::string text) { LogEvent("OnEndEdit", text, GetGameObject().Name()); }

void Sample::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<Sample>("Sample")
        .Method("OnValueChange", &Sample::OnValueChangeText)
        .Method("OnEndEdit", &Sample::OnEndEditText);
}
