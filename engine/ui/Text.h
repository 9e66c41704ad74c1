// A text widget: UTF-8 text with a change callback for presenters. Thread rule: main thread
// only. Lifetime: a component of its object.
#pragma once

#include "engine/scene/Component.h"

#include <functional>
#include <string>

namespace engine {

class Text : public Cloneable<Text> {
public:
    const std::string& GetText() const { return m_Text; }
    void SetText(std::string text) {
        if (text == m_Text) return;
        m_Text = std::move(text);
        if (OnTextChanged) OnTextChanged(m_Text);
    }
    std::function<void(const std::string&)> OnTextChanged;

private:
    std::string m_Text;
};

} // namespace engine
