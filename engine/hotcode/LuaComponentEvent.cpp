#include "engine/hotcode/LuaComponentEvent.h"

#include "engine/core/Log.h"
#include "engine/scene/Object.h"

#include <stdexcept>

namespace engine {

namespace {

// A listener's host memory: the closure, the script function's reference and the list's slot.
constexpr size_t LISTENER_BYTES = 128;

EventArg ArgOf(const LuaValues& args) {
    if (args.empty()) return {};
    const LuaValue& v = args[0];
    if (std::holds_alternative<std::monostate>(v)) return {};
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    throw std::invalid_argument("argument 1 must be nil, a boolean, a number or a string");
}

LuaValues ValuesOf(const EventArg& arg) {
    if (const auto* b = std::get_if<bool>(&arg)) return {*b};
    if (const auto* i = std::get_if<int64_t>(&arg)) return {*i};
    if (const auto* d = std::get_if<double>(&arg)) return {*d};
    if (const auto* s = std::get_if<std::string>(&arg)) return {*s};
    return {};
}

} // namespace

LuaComponentEvent::LuaComponentEvent(Component* component, std::string fieldName, Accessor event)
    : m_Component(component), m_FieldName(std::move(fieldName)), m_Event(std::move(event)) {}

ComponentEventBase* LuaComponentEvent::Event() const {
    Component* component = m_Component.Get();
    return component != nullptr && m_Event ? m_Event(*component) : nullptr;
}

ComponentEventBase& LuaComponentEvent::Require() const {
    ComponentEventBase* event = Event();
    if (event == nullptr) throw MissingReferenceError("the component of " + m_FieldName + " has been destroyed");
    return *event;
}

LuaFootprint LuaComponentEvent::Footprint() const {
    const Component* component = m_Component.Get();
    const ComponentEventBase* event = Event();
    if (component == nullptr || event == nullptr) return {};
    const std::shared_ptr<ObjectLife>& life = component->Life();
    return LuaFootprint{event, std::shared_ptr<const bool>(life, &life->alive),
                        event->ListenerCount() * LISTENER_BYTES};
}

bool LuaComponentEvent::HasMethod(const std::string& name) const {
    return name == "AddListener" || name == "RemoveAllListeners" || name == "Invoke";
}

LuaMembers LuaComponentEvent::Members() const {
    return {{"AddListener", "RemoveAllListeners", "Invoke"}, {"listenerCount"}};
}

LuaValues LuaComponentEvent::Call(const std::string& method, const LuaValues& args) {
    // Errors name no method: the handle's call prefixes "<Type>.<event>:<method>".
    ComponentEventBase& event = Require();
    if (method == "AddListener") {
        const auto* fn = args.empty() ? nullptr : std::get_if<LuaFunctionPtr>(&args[0]);
        if (fn == nullptr || !*fn) throw std::invalid_argument("argument 1 must be a function");
        if (event.ListenerCount() >= MAX_LISTENERS) {
            throw std::runtime_error("an event takes at most " + std::to_string(MAX_LISTENERS) + " listeners");
        }
        event.AddArgListener([fn = *fn, name = m_FieldName](const EventArg& arg) {
            try {
                fn->Call(ValuesOf(arg));
            } catch (const std::exception& e) {
                Log::Error(name + " listener: " + e.what());
            }
        });
        return {};
    }
    if (method == "RemoveAllListeners") {
        event.RemoveAllListeners();
        return {};
    }
    if (method == "Invoke") {
        event.InvokeWithArg(ArgOf(args));
        return {};
    }
    throw std::invalid_argument(m_FieldName + " has no method " + method);
}

LuaValue LuaComponentEvent::Get(const std::string& name) const {
    if (name == "listenerCount") return static_cast<int64_t>(Require().ListenerCount());
    throw std::invalid_argument(m_FieldName + " has no field \"" + name.substr(0, 200) + "\"");
}

void LuaComponentEvent::Set(const std::string& name, const LuaValue&) {
    throw std::invalid_argument(m_FieldName + "." + name.substr(0, 200) + " cannot be assigned");
}

} // namespace engine
