// A component as a script holds it: its registered fields read and assigned by name (the text,
// colour, sizes, flags, ... of the UI widgets; an event field as a LuaComponentEvent), "enabled",
// "type", "gameObject", repeating calls (InvokeRepeating, CancelInvoke) and Destroy. Scalars cross
// as they are; vectors, colours and rectangles as tables ({x=, y=}, {r=, g=, b=, a=}, {x=, y=,
// width=, height=}), missing fields keeping their value; references as handles. The handle is weak.
// Thread rule: main thread only. Lifetime: as long as the script keeps the handle.
#pragma once

#include "engine/hotcode/LuaRuntime.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

#include <stdexcept>
#include <string>
#include <variant>

namespace engine {

class LuaSceneComponent final : public LuaHostObject {
public:
    explicit LuaSceneComponent(Component* component) : m_Component(component) {}
    static LuaValue Of(Component* component);
    // The handle of a component a binding added for the script (it goes again if the call ends
    // past the host memory cap).
    static LuaValue Made(Component* component);
    // What the component holds for the script: a fixed part and the texts of its registered
    // string fields.
    static LuaFootprint FootprintOf(const Component& component);

    // The component a script's value names, or null for nil; throws for anything else or a handle
    // whose component is gone.
    static Component* ComponentOf(const LuaValue& value, const std::string& where);
    // A component of type T: its handle, or a GameObject's handle (the object's first T); null for
    // nil. Throws for another component, an object without one, or a destroyed one. typeName
    // names T in the error.
    template <class T>
    static T* ComponentOf(const LuaValue& value, const std::string& where, const char* typeName) {
        if (std::holds_alternative<std::monostate>(value)) return nullptr;
        T* found = nullptr;
        if (IsObjectHandle(value)) {
            found = ObjectOf(value, where)->template GetComponent<T>();
        } else {
            found = dynamic_cast<T*>(ComponentOf(value, where));
        }
        if (found == nullptr) throw std::invalid_argument(where + " takes a " + typeName + " or a GameObject with one");
        return found;
    }

    std::string TypeName() const override;
    const void* Identity() const override { return m_Component.Get(); }
    LuaFootprint Footprint() const override;
    bool HasMethod(const std::string& name) const override;
    LuaMembers Members() const override;
    LuaValues Call(const std::string& method, const LuaValues& args) override;
    LuaValue Get(const std::string& name) const override;
    void Set(const std::string& name, const LuaValue& value) override;

private:
    static bool IsObjectHandle(const LuaValue& value);
    static GameObject* ObjectOf(const LuaValue& value, const std::string& where);
    Component& Require() const;

    WeakRef<Component> m_Component;
};

} // namespace engine
