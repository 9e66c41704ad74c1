#include "engine/hotcode/LuaSandbox.h"

#include "engine/core/Log.h"
#include "engine/hotcode/LuaMeteredLibrary.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

constexpr int HOOK_EVERY = 1000;

void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* s = static_cast<LuaState*>(ud);
    const size_t old = ptr != nullptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        s->inUse -= old;
        return nullptr;
    }
    if (nsize > old && s->inUse - old + nsize > s->limits.memoryBytes) {
        s->memoryRefused = true;
        return nullptr;
    }
    void* grown = std::realloc(ptr, nsize);
    if (grown != nullptr) s->inUse = s->inUse - old + nsize;
    return grown;
}

void CountHook(lua_State* L, lua_Debug*);

// Once the budget is spent every further instruction raises, so a script that catches the error
// with pcall cannot go on: each level it returns to fails at its next instruction.
void RaiseIfSpent(lua_State* L, LuaState& s) {
    if (s.executed <= s.limits.instructionsPerCall) return;
    if (!s.budgetExceeded) {
        s.budgetExceeded = true;
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "instruction budget of %I instructions exceeded",
               static_cast<lua_Integer>(s.limits.instructionsPerCall));
}

void CountHook(lua_State* L, lua_Debug*) {
    LuaState& s = StateOf(L);
    s.executed += s.budgetExceeded ? 1 : HOOK_EVERY;
    RaiseIfSpent(L, s);
}

// An error outside any protected call (memory refused while the host pushes a value) comes back
// to the host as an exception instead of ending the process.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    throw LuaError(std::string("Lua: ") + (msg != nullptr ? msg : "unprotected error"));
}

// The only way a script loads code: source text, from the archive or a string it holds.
int SafeLoad(lua_State* L) {
    size_t len = 0;
    const char* chunk = luaL_checklstring(L, 1, &len);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    const bool hasEnv = !lua_isnone(L, 4);
    if (luaL_loadbufferx(L, chunk, len, chunkName, "t") != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnv) {
        lua_pushvalue(L, 4);
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
    return 1;
}

int Require(lua_State* L) {
    LuaState& s = StateOf(L);
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "mirto.loaded");
    lua_getfield(L, -1, name);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    std::optional<std::string> path = s.archive.ResolveModule(name);
    if (!path) return luaL_error(L, "module '%s' is not in the module archive", name);
    const std::string* source = s.archive.Find(*path);
    const std::string chunkName = "@" + *path;
    if (luaL_loadbufferx(L, source->data(), source->size(), chunkName.c_str(), "t") != LUA_OK) return lua_error(L);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, name);
    return 1;
}

int Print(lua_State* L) {
    LuaState& s = StateOf(L);
    std::string line;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n && line.size() < MAX_LUA_ERROR_TEXT; ++i) {
        if (i > 1) line += '\t';
        size_t len = 0;
        const char* text = luaL_tolstring(L, i, &len);
        // No more than the line keeps is copied, however long the script's text.
        line.append(text, std::min(len, MAX_LUA_ERROR_TEXT + 1 - line.size()));
        lua_pop(L, 1);
    }
    Log::Info("[" + s.moduleName + "] " + BoundedLuaText(std::move(line)));
    return 0;
}

// Only the harmless options: a script may measure and collect, not stop or tune the collector.
int CollectGarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    const std::string opt = option;
    if (opt == "count") {
        lua_pushnumber(L, static_cast<lua_Number>(lua_gc(L, LUA_GCCOUNT, 0)) +
                              static_cast<lua_Number>(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024.0);
        return 1;
    }
    if (opt == "collect" || opt == "step") {
        lua_gc(L, opt == "collect" ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
        lua_pushinteger(L, 0);
        return 1;
    }
    return luaL_error(L, "collectgarbage option '%s' is not available", option);
}

// Finalizers run with hooks off, beyond any instruction budget: a script may not set one. An object
// is marked for finalization only if its metatable has "__gc" when it is set, so the check here is
// enough even if the field is added later.
int SafeSetMetatable(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int type = lua_type(L, 2);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "finalizers (__gc) are not available to scripts");
        lua_pop(L, 1);
    }
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

} // namespace

lua_State* LuaSandbox::NewInterpreter(LuaState& s) {
    lua_State* L = lua_newstate(Allocate, &s);
    if (L == nullptr) return nullptr;
    lua_atpanic(L, Panic);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, HOOK_EVERY);
    return L;
}

void LuaSandbox::OpenLibraries(lua_State* L) {
    const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
    };
    for (const luaL_Reg& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushglobaltable(L);
    // Those of the opened libraries; the others are never opened.
    for (const char* removed : ABSENT_GLOBALS) {
        lua_pushnil(L);
        lua_setfield(L, -2, removed);
    }
    lua_pushcfunction(L, SafeLoad);
    lua_setfield(L, -2, "load");
    lua_pushcfunction(L, Require);
    lua_setfield(L, -2, "require");
    lua_pushcfunction(L, Print);
    lua_setfield(L, -2, "print");
    lua_pushcfunction(L, CollectGarbage);
    lua_setfield(L, -2, "collectgarbage");
    lua_pushcfunction(L, SafeSetMetatable);
    lua_setfield(L, -2, "setmetatable");
    lua_getfield(L, -1, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 2);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "mirto.loaded");
    LuaMeteredLibrary::Open(L);
}

uint64_t LuaSandbox::InstructionsLeft(const LuaState& s) {
    return s.executed < s.limits.instructionsPerCall ? s.limits.instructionsPerCall - s.executed : 0;
}

void LuaSandbox::ChargeInstructions(lua_State* L, LuaState& s, uint64_t instructions) {
    s.executed = instructions > UINT64_MAX - s.executed ? UINT64_MAX : s.executed + instructions;
    RaiseIfSpent(L, s);
}

LuaSandbox::CallBudget::CallBudget(LuaState& s) : m_State(s) {
    if (m_State.depth++ == 0) {
        m_State.executed = 0;
        m_State.memoryRefused = false;
        if (m_State.budgetExceeded) {
            m_State.budgetExceeded = false;
            lua_sethook(m_State.L, CountHook, LUA_MASKCOUNT, HOOK_EVERY);
        }
    }
}

} // namespace engine
