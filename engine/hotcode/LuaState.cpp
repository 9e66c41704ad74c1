/*
 * Supplies the helpers the runtime's parts share: finding the host state from a Lua thread,
 * turning a failed call into bounded text and restoring the stack height.
 */
#include "engine/hotcode/LuaState.h"

#include <lua.hpp>

namespace engine {

static_assert(LuaState::NO_REF == LUA_NOREF);

LuaState& StateOf(lua_State* L) {
    // Coroutines share their main state's allocator, so each leads to the same LuaState.
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<LuaState*>(ud);
}

std::string BoundedLuaText(std::string text) {
    if (text.size() > MAX_LUA_ERROR_TEXT) {
        text.resize(MAX_LUA_ERROR_TEXT);
        text += "…";
    }
    return text;
}

std::string LuaErrorText(LuaState& s, lua_State* L, int status) {
    if (status == LUA_ERRMEM && s.memoryRefused) {
        return "memory cap of " + std::to_string(s.limits.memoryBytes) + " bytes exceeded";
    }
    const char* msg = lua_tostring(L, -1);
    return BoundedLuaText(msg != nullptr ? msg : "error without a message");
}

int LuaMessageHandler(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    // The pushed text stays on the stack, keeping msg valid for the traceback.
    if (msg == nullptr) msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, msg, 1);
    return 1;
}

LuaStackGuard::LuaStackGuard(lua_State* L) : m_L(L), m_Top(lua_gettop(L)) {}

LuaStackGuard::~LuaStackGuard() { lua_settop(m_L, m_Top); }

} // namespace engine
