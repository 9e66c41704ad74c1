// Values crossing between Lua and the host: LuaValue onto the Lua stack and back. Scalars and
// strings are copied, a Lua function is kept in the registry as a LuaFunction, a host object
// crosses as its handle (LuaObjectHandles), and a table is copied each time it crosses: read with
// its names as fields and its positions 1..n as items, at most 8 deep and 4096 values over one
// call's tables, so a cycle or a huge table never reaches the host. Every string and table copied
// into host memory is taken from the host memory account first (LuaHostMemory::Carry), so what a
// call carries never passes the cap.
// Thread rule: main thread only. Lifetime: stateless.
#pragma once

#include "engine/hotcode/LuaState.h"

#include <stdexcept>

namespace engine {

// A table from a script that the host does not take; thrown rather than raised, so the caller can
// leave its C++ frames before the error reaches the script.
class LuaTableRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class LuaMarshal {
public:
    static void Push(lua_State* L, const LuaValue& value);
    // Makes room for the values (or raises a Lua error) and pushes them; returns how many.
    static int PushValues(lua_State* L, const LuaValues& values);
    // nil, boolean, number, string, function or object handle; anything else (a table included)
    // is refused with a Lua error naming where it came from.
    static LuaValue Read(lua_State* L, int index, const char* where);
    // The values from first on, tables included, each named "<label> <position>" in an error.
    // Throws LuaTableRefused for a table beyond the bounds.
    static LuaValues ReadValues(lua_State* L, int first, int count, const char* label);
};

// Where a LuaFunction's registry entry is pushed; a friend of LuaFunction.
struct LuaFunctionAccess {
    // A function of another interpreter (or of one that is gone) raises a Lua error.
    static void Push(lua_State* L, const LuaFunction& fn);
};

} // namespace engine
