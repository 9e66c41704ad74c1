// Host objects as a script holds them: a userdata per handle, whose metatable answers members by
// name through the LuaHostObject (methods as shared closures, properties read and assigned, "alive",
// equality by identity, a type name as text). A table assigned to a property stays flat: at most 16
// named scalars. An object that is gone reads as nil and refuses calls and assignments. Each
// object counts in the host memory account as its handle crosses, and is estimated again after
// each assignment or method call; one that goes past the cap ends the operation with its error.
// Thread rule: main thread only. Lifetime: a handle holds its LuaHostObject until collected.
#pragma once

#include "engine/hotcode/LuaState.h"

namespace engine {

class LuaObjectHandles {
public:
    // The metatable and the method cache, once per interpreter.
    static void Open(lua_State* L);
    // A handle of the object, or nil when there is none or it is gone.
    static void Push(lua_State* L, const LuaObjectPtr& object);
    // The object of the handle at index, or null when the value is no handle.
    static LuaObjectPtr At(lua_State* L, int index);
};

} // namespace engine
