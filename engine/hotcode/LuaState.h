// The interpreter's state that the runtime's parts share (LuaRuntime, the sandbox, the marshalling,
// the host calls and the object handles): the Lua state itself, the limits and what the host bound
// into it, reached from any Lua thread through the allocator's user data. Internal to the Lua
// runtime's sources; the Lua headers stay in their .cpp files.
// Thread rule: main thread only. Lifetime: owned by LuaRuntime; handed-out functions hold it weakly.
#pragma once

#include "engine/hotcode/LuaHostMemory.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/hotcode/LuaRuntime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace engine {

// A host function bound under a dotted name; a Lua closure holds it as a light userdata.
struct HostFunctionBox {
    std::string name;
    LuaHostFunction fn;
    bool method = false;
    LuaAsyncHostFunction async;
    // The arguments arrive as their tostring texts (LuaRuntime::SetTextFunction).
    bool textArguments = false;
};

struct PropertyBox {
    std::function<LuaValue()> get;
    std::function<void(const LuaValue&)> set;
};

// The properties of one table, found by the table's metatable closures.
struct PropertyTable {
    std::string path;
    std::map<std::string, PropertyBox> properties;
};

struct LuaState {
    // LUA_NOREF, spelled here so this header needs no Lua header.
    static constexpr int NO_REF = -2;

    lua_State* L = nullptr;
    // The thread a host function was called from, so nested calls run on the caller's stack.
    lua_State* current = nullptr;
    std::string moduleName;
    LuaLimits limits;
    LuaHostMemory hostMemory{limits.hostMemoryBytes};
    size_t inUse = 0;
    bool memoryRefused = false;
    uint64_t executed = 0;
    bool budgetExceeded = false;
    int depth = 0;
    LuaModuleArchive archive;
    int classesRef = NO_REF;
    std::weak_ptr<LuaState> self;
    std::vector<std::unique_ptr<HostFunctionBox>> functions;
    std::map<std::string, std::unique_ptr<PropertyTable>> propertyTables;
    // The bindings written in Lua (LuaRuntime::SetScript), by dotted name.
    std::vector<std::string> scripts;
};

LuaState& StateOf(lua_State* L);

// Error texts that reach the log are cut here: a script can make its messages as long as it likes.
constexpr size_t MAX_LUA_ERROR_TEXT = 4096;
std::string BoundedLuaText(std::string text);
// The text of the error on top of the stack after a failed call with the given status.
std::string LuaErrorText(LuaState& s, lua_State* L, int status);
// The message handler of every protected call: the error with the Lua trace.
int LuaMessageHandler(lua_State* L);

// Restores the stack height on every path out of a host-side operation.
class LuaStackGuard {
public:
    explicit LuaStackGuard(lua_State* L);
    LuaStackGuard(lua_State* L, int top) : m_L(L), m_Top(top) {}
    ~LuaStackGuard();
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    lua_State* m_L;
    int m_Top;
};

} // namespace engine
