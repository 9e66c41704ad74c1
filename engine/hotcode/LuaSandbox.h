// What a script may do, in one place: the interpreter's memory cap and per-call instruction
// budget, the libraries it gets (base without file loading, string without dump, table, math,
// utf8, coroutine; no io, os, package or debug), and the rules of load (source text only),
// require (inside the module archive only), print (to the log), collectgarbage (measure and
// collect only) and setmetatable (no finalizers).
// Thread rule: main thread only. Lifetime: stateless; the interpreter belongs to its LuaState.
#pragma once

#include "engine/hotcode/LuaState.h"

#include <cstdint>

namespace engine {

class LuaSandbox {
public:
    // The stock interpreter's globals a script does not have (an editor's checks are told).
    static constexpr const char* ABSENT_GLOBALS[] = {"io", "os", "package", "debug", "dofile", "loadfile", "warn"};

    // An interpreter whose allocations count against s.limits.memoryBytes and whose instructions
    // against the budget of each call; null when it cannot be created.
    static lua_State* NewInterpreter(LuaState& s);
    // The allowed libraries, with the functions above replaced or removed, and those whose work
    // runs in C loops metered (LuaMeteredLibrary).
    static void OpenLibraries(lua_State* L);

    // What the running call may still execute, and a charge against it for work done in C on its
    // behalf; past the budget the charge raises the budget's error, as the count hook does.
    static uint64_t InstructionsLeft(const LuaState& s);
    static void ChargeInstructions(lua_State* L, LuaState& s, uint64_t instructions);
    static void ChargeInstructions(lua_State* L, uint64_t instructions) {
        ChargeInstructions(L, StateOf(L), instructions);
    }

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
