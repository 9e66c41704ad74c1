// A host object a script holds as a handle (a userdata): reading a field gives the object type's
// property or method, assigning one calls its setter. The handle holds only what the host object
// gives it, a weak handle: once the object is gone Alive() is false, "IsAlive" reads false, every
// property reads nil and a method call fails naming the type, so nothing dangles.
// Thread rule: main thread only. Lifetime: shared by the scripts' handles and the host; an
// interpreter drops its share when the handle is collected or the interpreter closes.
#pragma once

#include "engine/hotcode/LuaRuntime.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

// What scripts see of one kind of host object. Shared by every object of the kind.
struct LuaObjectType {
    std::string name;
    std::map<std::string, std::function<LuaValue(LuaObject&)>> properties;
    std::map<std::string, std::function<void(LuaObject&, const LuaValue&)>> setters;
    // Called with method syntax (handle:Method(...)); the handle itself is not among the arguments.
    std::map<std::string, std::function<LuaValues(LuaObject&, const LuaValues&)>> methods;
};

class LuaObject {
public:
    explicit LuaObject(std::shared_ptr<const LuaObjectType> type) : m_Type(std::move(type)) {}
    virtual ~LuaObject() = default;
    LuaObject(const LuaObject&) = delete;
    LuaObject& operator=(const LuaObject&) = delete;

    const LuaObjectType& Type() const { return *m_Type; }
    virtual bool Alive() const = 0;
    // Two handles are equal in a script when they stand for the same host object.
    virtual const void* Identity() const = 0;

private:
    std::shared_ptr<const LuaObjectType> m_Type;
};

} // namespace engine
