// A component as a script holds it: its registered fields read and assigned by name (the text,
// colour, sizes, flags, ... of the UI widgets), "enabled", "type" and "gameObject". Scalars cross
// as they are; vectors, colours and rectangles as tables ({x=, y=}, {r=, g=, b=, a=}, {x=, y=,
// width=, height=}), missing fields keeping their value; references as handles. The handle is weak.
// Thread rule: main thread only. Lifetime: as long as the script keeps the handle.
#pragma once

#include "engine/hotcode/LuaRuntime.h"
#include "engine/scene/Component.h"

namespace engine {

class LuaSceneComponent final : public LuaHostObject {
public:
    explicit LuaSceneComponent(Component* component) : m_Component(component) {}
    static LuaValue Of(Component* component);

    std::string TypeName() const override;
    const void* Identity() const override { return m_Component.Get(); }
    bool HasMethod(const std::string& name) const override;
    LuaValues Call(const std::string& method, const LuaValues& args) override;
    LuaValue Get(const std::string& name) const override;
    void Set(const std::string& name, const LuaValue& value) override;

private:
    Component& Require() const;

    WeakRef<Component> m_Component;
};

} // namespace engine
