// A scene object as a script holds it: name, active flag, parent and children, the transform
// (position, rotation as Euler angles in degrees, scale; world and local; points converted either
// way), components added or found by their registered type name (on the object or in its tree),
// and copies of its tree. The handle is weak: once the object is destroyed it reads as absent.
// Thread rule: main thread only. Lifetime: as long as the script keeps the handle.
#pragma once

#include "engine/hotcode/LuaRuntime.h"
#include "engine/scene/GameObject.h"

namespace engine {

class LuaSceneObject final : public LuaHostObject {
public:
    // Names are for finding objects again; a longer one is a script's mistake.
    static constexpr size_t MAX_NAME_BYTES = 1024;
    // Scene trees are walked recursively (destruction, activation, drawing): a script's objects
    // nest at most this deep, like those of templates.
    static constexpr size_t MAX_DEPTH = 64;

    explicit LuaSceneObject(GameObject* object) : m_Object(object) {}
    // A handle for the object, or nil for none.
    static LuaValue Of(GameObject* object);
    // The handle of an object a binding made for the script (a new object, a copy): its whole tree
    // counts against the host memory cap, and goes again if the call ends past it.
    static LuaValue Made(GameObject* object);
    // What the object itself holds for the script: its name and its own parts, not its children
    // or components.
    static LuaFootprint FootprintOf(const GameObject& object);

    std::string TypeName() const override { return "GameObject"; }
    const void* Identity() const override { return m_Object.Get(); }
    LuaFootprint Footprint() const override;
    void Account(LuaHostMemory& memory, bool madeForScript) const override;
    bool HasMethod(const std::string& name) const override;
    LuaMembers Members() const override;
    LuaValues Call(const std::string& method, const LuaValues& args) override;
    LuaValue Get(const std::string& name) const override;
    void Set(const std::string& name, const LuaValue& value) override;

    // The object a script's value names, or null for nil; throws for anything else or a handle
    // whose object is gone.
    static GameObject* ObjectOf(const LuaValue& value, const std::string& where);

    // Throws unless the tree of moving (null: a new object) fits under parent within MAX_DEPTH.
    static void RequireDepth(const GameObject* parent, const GameObject* moving);

private:
    GameObject& Require() const;

    WeakRef<GameObject> m_Object;
};

} // namespace engine
