/*
 * Copies values between the Lua stack and LuaValue by two reading routes that differ in how they
 * fail. Read takes a single value without tables and raises a Lua error; ReadValues goes through
 * ReadDeep and ReadTable, which call each other for nested tables and throw, so C++ frames unwind
 * first. Both take string bytes from the host memory account before copying. Push is the way back
 * and recurses through PushTable.
 */
#include "engine/hotcode/LuaMarshal.h"

#include "engine/hotcode/LuaObjectHandles.h"

#include <lua.hpp>

#include <type_traits>

namespace engine {

namespace {

// A call's tables are read this far and no further: nesting (a cycle reads as endless nesting)
// and values over all of the call's tables together.
constexpr int MAX_TABLE_DEPTH = 8;
constexpr size_t MAX_TABLE_VALUES = 4096;

// One budget serves a whole ReadValues call: after a first table of 3000 items, a second one is
// refused at its 1097th.
struct ReadBudget {
    size_t values = 0;
};

// What one copy costs the host beyond its strings' bytes: a table, its fields, its items.
constexpr size_t TABLE_BYTES = sizeof(LuaTable) + 32;
constexpr size_t FIELD_BYTES = sizeof(std::pair<std::string, LuaValue>);
constexpr size_t ITEM_BYTES = sizeof(LuaValue);

// Every copy into host memory is taken from the account first, so a call can never carry more
// than the cap (4096 references to one long string are 4096 copies).
void Carry(lua_State* L, size_t bytes, const std::string& what) {
    // What is taken here is not given back one by one, even when a later value is refused; the
    // enclosing LuaHostMemory::Call returns it as a whole.
    LuaHostMemory& memory = StateOf(L).hostMemory;
    if (!memory.Carry(bytes)) throw LuaTableRefused(what + ": " + memory.ExceededText(bytes));
}

// Host data only, built by the host: its nesting is the host's own, not a script's.
void PushTable(lua_State* L, const LuaTable* table) {
    if (table == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Asked for at each level, because every nested table keeps its parent and a key on the stack
    // while it is filled.
    luaL_checkstack(L, 4, "table too deep");
    lua_createtable(L, static_cast<int>(table->items.size()), static_cast<int>(table->fields.size()));
    lua_Integer index = 0;
    for (const LuaValue& item : table->items) {
        LuaMarshal::Push(L, item);
        lua_rawseti(L, -2, ++index);
    }
    for (const auto& [key, value] : table->fields) {
        lua_pushlstring(L, key.data(), key.size());
        LuaMarshal::Push(L, value);
        lua_rawset(L, -3);
    }
}

LuaValue ReadDeep(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget);

// Names become fields; the positions 1..n (n the table's length) become the items, in order.
LuaTablePtr ReadTable(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget) {
    // An argument's own table has depth 1, so eight levels pass and a ninth is refused.
    if (depth > MAX_TABLE_DEPTH) {
        throw LuaTableRefused(what + " holds tables nested more than " + std::to_string(MAX_TABLE_DEPTH) +
                              " deep (or a table holding itself)");
    }
    // lua_checkstack reports failure where luaL_checkstack would raise a Lua error, and this path
    // has to throw.
    if (!lua_checkstack(L, 4)) throw LuaTableRefused(what + ": out of stack space reading its table");
    // A relative index would point elsewhere as soon as something is pushed.
    index = lua_absindex(L, index);
    Carry(L, TABLE_BYTES, what);
    auto table = std::make_shared<LuaTable>();
    auto count = [&](size_t bytes) {
        // Counted before the copy is made, so a refused value costs the host nothing.
        if (++budget.values > MAX_TABLE_VALUES) {
            throw LuaTableRefused(what + " holds more than " + std::to_string(MAX_TABLE_VALUES) +
                                  " values in its tables");
        }
        Carry(L, bytes, what);
    };
    const lua_Unsigned length = lua_rawlen(L, index);
    // Refuses an oversized list before copying its first item. The raw length is used, so a
    // script's __len is not run.
    if (length > MAX_TABLE_VALUES) {
        throw LuaTableRefused(what + " holds more than " + std::to_string(MAX_TABLE_VALUES) + " values in its tables");
    }
    // A hole inside the length is read as nil and kept as an empty item, so later items keep their
    // positions.
    for (lua_Unsigned i = 1; i <= length; ++i) {
        count(ITEM_BYTES);
        lua_rawgeti(L, index, static_cast<lua_Integer>(i));
        const int top = lua_gettop(L);
        LuaValue item = ReadDeep(L, top, what, depth, budget);
        lua_settop(L, top - 1);
        table->items.push_back(std::move(item));
    }
    lua_pushnil(L);
    // This walk meets the positions again and only checks them: { 10, 20, x = 1 } gives the items
    // 10 and 20 and the field x, while { [5] = true } has length 0 and is refused.
    while (lua_next(L, index) != 0) {
        const int top = lua_gettop(L);
        // The type is tested first because lua_tolstring turns a number key into a string in
        // place, which would confuse lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t len = 0;
            const char* key = lua_tolstring(L, -2, &len);
            count(FIELD_BYTES + len);
            LuaValue value = ReadDeep(L, top, what, depth, budget);
            table->fields.emplace_back(std::string(key, len), std::move(value));
        } else if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 ||
                   static_cast<lua_Unsigned>(lua_tointeger(L, -2)) > length) {
            lua_settop(L, top - 2);
            throw LuaTableRefused(what + " holds a table whose keys are neither names nor the positions 1.." +
                                  std::to_string(length));
        }
        // Pops the value but leaves the key, which lua_next needs to go on.
        lua_settop(L, top - 1);
    }
    return table;
}

// Like Read, tables included (bounded as above); throws instead of raising a Lua error.
LuaValue ReadDeep(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget) {
    switch (lua_type(L, index)) {
    case LUA_TTABLE: return ReadTable(L, index, what, depth + 1, budget);
    case LUA_TNIL:
    case LUA_TNONE:
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TFUNCTION: return LuaMarshal::Read(L, index, what.c_str());
    // Strings are not left to Read, which raises a Lua error when the bytes do not fit; here the
    // refusal has to be thrown.
    case LUA_TSTRING: {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        Carry(L, len, what);
        return std::string(text, len);
    }
    case LUA_TUSERDATA:
        if (LuaObjectPtr object = LuaObjectHandles::At(L, index)) return object;
        [[fallthrough]];
    default: throw LuaTableRefused(what + ": a " + luaL_typename(L, index) + " value cannot be passed to the host");
    }
}

} // namespace

// A registry reference means something only in the interpreter that made it; in another one the
// same number could name an unrelated value. An expired state, a closed one and a different one
// are therefore refused alike.
void LuaFunctionAccess::Push(lua_State* L, const LuaFunction& fn) {
    auto s = fn.m_State.lock();
    if (!s || s->L == nullptr || s.get() != &StateOf(L)) {
        luaL_error(L, "a Lua function of another module cannot be passed here");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn.m_Ref);
}

void LuaMarshal::Push(lua_State* L, const LuaValue& value) {
    std::visit(
        [L](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<T, bool>) {
                lua_pushboolean(L, v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                lua_pushinteger(L, static_cast<lua_Integer>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                lua_pushnumber(L, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                lua_pushlstring(L, v.data(), v.size());
            } else if constexpr (std::is_same_v<T, LuaFunctionPtr>) {
                // A null function pointer becomes nil, as a null table does in PushTable.
                if (v) {
                    LuaFunctionAccess::Push(L, *v);
                } else {
                    lua_pushnil(L);
                }
            } else if constexpr (std::is_same_v<T, LuaTablePtr>) {
                PushTable(L, v.get());
            } else {
                LuaObjectHandles::Push(L, v);
            }
        },
        value);
}

int LuaMarshal::PushValues(lua_State* L, const LuaValues& values) {
    luaL_checkstack(L, static_cast<int>(values.size()) + 1, "too many results");
    for (const LuaValue& value : values) Push(L, value);
    return static_cast<int>(values.size());
}

LuaValue LuaMarshal::Read(lua_State* L, int index, const char* where) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE: return std::monostate{};
    case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
        // Lua's two number kinds stay apart: 3 arrives as an int64_t and 3.0 as a double.
        if (lua_isinteger(L, index)) return static_cast<int64_t>(lua_tointeger(L, index));
        return static_cast<double>(lua_tonumber(L, index));
    case LUA_TSTRING: {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        LuaHostMemory& memory = StateOf(L).hostMemory;
        if (!memory.Carry(len)) luaL_error(L, "%s: %s", where, memory.ExceededText(len).c_str());
        return std::string(text, len);
    }
    case LUA_TFUNCTION: {
        lua_pushvalue(L, index);
        // luaL_ref pops the copy and keeps the function from being collected. The state goes along
        // so that LuaFunctionAccess::Push can later tell whether it is the same interpreter.
        int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        return std::make_shared<LuaFunction>(StateOf(L).self, ref);
    }
    case LUA_TUSERDATA:
        if (LuaObjectPtr object = LuaObjectHandles::At(L, index)) return object;
        [[fallthrough]];
    default: luaL_error(L, "%s: a %s value cannot be passed to the host", where, luaL_typename(L, index));
    }
    // Not reached, since each case returns or raises and luaL_error does not come back.
    return std::monostate{};
}

// Positions in errors count from 1 at first, not from the bottom of the stack, so a skipped self
// does not shift them. A count of zero gives an empty list.
LuaValues LuaMarshal::ReadValues(lua_State* L, int first, int count, const char* label) {
    LuaValues values;
    values.reserve(static_cast<size_t>(count));
    ReadBudget budget;
    for (int i = 0; i < count; ++i) {
        values.push_back(ReadDeep(L, first + i, std::string(label) + " " + std::to_string(i + 1), 0, budget));
    }
    return values;
}

} // namespace engine
