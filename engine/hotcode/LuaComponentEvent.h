// An event field of a component as a script holds it ("button.onClick"): the script's functions
// added as listeners (each called with the event's argument, if it carries one), every listener
// removed, the count, and Invoke as the widget itself would. A listener's error is logged once
// and goes no further. Each listener the script adds counts against the host memory cap while the
// event keeps it.
// Thread rule: main thread only. Lifetime: the handle is weak; once the component is gone it reads
// as absent.
#pragma once

#include "engine/assets/ComponentEvent.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/scene/Component.h"

#include <functional>
#include <string>

namespace engine {

class LuaComponentEvent final : public LuaHostObject {
public:
    // Listeners live outside the interpreter's memory cap: an event takes this many at most.
    static constexpr size_t MAX_LISTENERS = 256;

    using Accessor = std::function<ComponentEventBase*(Component&)>;
    // fieldName names the event in errors ("Button.onClick").
    LuaComponentEvent(Component* component, std::string fieldName, Accessor event);

    // The event's own name ("Button.onClick"), which its errors and its text show.
    std::string TypeName() const override { return m_FieldName; }
    const void* Identity() const override { return Event(); }
    LuaFootprint Footprint() const override;
    bool HasMethod(const std::string& name) const override;
    LuaMembers Members() const override;
    LuaValues Call(const std::string& method, const LuaValues& args) override;
    LuaValue Get(const std::string& name) const override;
    void Set(const std::string& name, const LuaValue& value) override;

private:
    ComponentEventBase* Event() const;
    ComponentEventBase& Require() const;

    WeakRef<Component> m_Component;
    std::string m_FieldName;
    Accessor m_Event;
};

} // namespace engine
