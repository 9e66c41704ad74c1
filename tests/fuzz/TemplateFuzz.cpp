// An object template from a bundle: parsed, stored again, and instantiated into a scene with one
// registered component type. Any bytes give a tree or a TemplateError, never a crash or a hang.
#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Log.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace {
struct Widget : engine::Cloneable<Widget> {
    int count = 0;
    std::string label;
    engine::Color tint;
    engine::WeakRef<engine::GameObject> target;
    engine::WeakRef<Widget> peer;
    engine::ComponentEvent<std::string> onChanged;
    void OnValue(const std::string&) {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine::Engine* engine = [] {
        engine::Log::ClearSinks();
        engine::ComponentRegistry::Instance()
            .Register<Widget>("Widget")
            .Field("count", &Widget::count)
            .Field("label", &Widget::label)
            .Field("tint", &Widget::tint)
            .Field("target", &Widget::target)
            .Field("peer", &Widget::peer)
            .Field("onChanged", &Widget::onChanged)
            .Method("OnValue", &Widget::OnValue);
        return new engine::Engine();
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        engine::TemplateDocument doc = engine::TemplateDocument::Parse(text, "fuzz.prefab.json");
        (void)engine::TemplateDocument::Parse(doc.Serialize(), "again");
        engine::ObjectTemplate tpl("t", std::move(doc), nullptr, "fuzz");
        engine::GameObject& root = tpl.Instantiate();
        (void)root.Clone();
    } catch (const std::exception&) {
    }
    engine->DestroyAll();
    return 0;
}
