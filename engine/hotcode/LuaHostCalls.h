// Host functions and properties as a script meets them: closures over the boxes LuaRuntime binds
// under dotted names. A bound function runs with the calling thread as the interpreter's current
// one, and its exception becomes a Lua error named after the binding once the C++ frames are
// gone; an asynchronous one yields the calling coroutine until its LuaPending is settled.
// Thread rule: main thread only. Lifetime: stateless; the boxes belong to the LuaState.
#pragma once

#include "engine/hotcode/LuaState.h"

#include <exception>
#include <string>

namespace engine {

class LuaHostCalls {
public:
    // Pushes the closure of a bound function (asynchronous when the box holds an async one).
    static void PushFunction(lua_State* L, HostFunctionBox* box);
    // Gives the table on top of the stack the metatable that serves the properties of table.
    static void SetPropertyMetatable(lua_State* L, PropertyTable* table);
    // Walks (creating) the tables of a dotted path from the globals; leaves the last container on
    // the stack and returns the last segment. Throws std::invalid_argument for a bad path.
    static std::string PushContainer(lua_State* L, const std::string& dottedPath);

    // Runs a host call with L as the interpreter's current thread and returns its exception's
    // text, empty when it returned. No C++ exception may cross into the interpreter's frames, and
    // its error is raised only after the call's C++ objects are gone, so fn keeps them inside.
    template <class Fn>
    static std::string CaptureHostError(lua_State* L, Fn&& fn) {
        LuaState& s = StateOf(L);
        lua_State* outer = s.current;
        s.current = L;
        std::string error;
        try {
            fn();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        s.current = outer;
        return error;
    }
    // Raises the host's error in the script, named once after the binding.
    static int RaiseNamedError(lua_State* L, const std::string& name, const std::string& error);
};

} // namespace engine
