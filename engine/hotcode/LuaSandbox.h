// What a script may do, in one place: the interpreter's memory cap and per-call instruction
// budget, the libraries it gets (base without file loading, string without dump, table, math,
// utf8, coroutine; no io, os, package or debug), and the rules of load (source text only),
// require (inside the module archive only), print (to the log), collectgarbage (measure and
// collect only) and setmetatable (no finalizers).
// Thread rule: main thread only. Lifetime: stateless; the interpreter belongs to its LuaState.
#pragma once

#include "engine/hotcode/LuaState.h"

namespace engine {

class LuaSandbox {
public:
    // An interpreter whose allocations count against s.limits.memoryBytes and whose instructions
    // against the budget of each call; null when it cannot be created.
    static lua_State* NewInterpreter(LuaState& s);
    // The allowed libraries, with the functions above replaced or removed.
    static void OpenLibraries(lua_State* L);

    // A call from the host: the outermost one starts a fresh instruction budget.
    class CallBudget {
    public:
        explicit CallBudget(LuaState& s);
        ~CallBudget() { --m_State.depth; }
        CallBudget(const CallBudget&) = delete;
        CallBudget& operator=(const CallBudget&) = delete;

    private:
        LuaState& m_State;
    };
};

} // namespace engine
