#include "engine/hotcode/LuaObjectHandles.h"

#include "engine/hotcode/LuaHostCalls.h"
#include "engine/hotcode/LuaMarshal.h"

#include <lua.hpp>

#include <exception>
#include <new>

namespace engine {

namespace {

constexpr const char* OBJECT_METATABLE = "mirto.object";
constexpr const char* OBJECT_METHODS = "mirto.object.methods";
// A table a script assigns to a host property is read this far and no further.
constexpr int MAX_ASSIGNED_FIELDS = 16;

struct ObjectBox {
    LuaObjectPtr object;
};

ObjectBox& BoxAt(lua_State* L, int index) {
    return *static_cast<ObjectBox*>(luaL_checkudata(L, index, OBJECT_METATABLE));
}

// Runs a host-object operation; its exception becomes a Lua error, prefixed with what(), once
// the C++ frames are gone. The prefix is built only then: naming the type costs a lookup.
template <class What, class Fn>
int HostGuarded(lua_State* L, What&& what, Fn&& fn) {
    int results = 0;
    const std::string error = LuaHostCalls::CaptureHostError(L, [&] { results = fn(); });
    if (!error.empty()) return LuaHostCalls::RaiseNamedError(L, what(), error);
    return results;
}

// The host memory an object holds for the script, taken again after the script changed it; a
// change or results that take the account past its cap end the operation with the cap's error.
int Settled(lua_State* L, LuaHostMemory::Call& call, const std::string& where) {
    const std::string over = call.Settle();
    if (!over.empty()) return LuaHostCalls::RaiseNamedError(L, where, over);
    return 0;
}

void Reaccount(lua_State* L, const LuaHostObject& object) {
    if (object.Identity() != nullptr) StateOf(L).hostMemory.Refresh(object.Footprint());
}

int ObjectMethod(lua_State* L) {
    const std::string method = lua_tostring(L, lua_upvalueindex(1));
    LuaObjectPtr object = BoxAt(L, 1).object;
    if (object->Identity() == nullptr) {
        return luaL_error(L, "%s:%s: the object has been destroyed", object->TypeName().c_str(), method.c_str());
    }
    LuaHostMemory::Call call(StateOf(L).hostMemory);
    LuaValues args;
    LuaValues results;
    auto where = [&] { return object->TypeName() + ":" + method; };
    HostGuarded(L, where, [&] {
        args = LuaMarshal::ReadValues(L, 2, lua_gettop(L) - 1, "argument");
        results = object->Call(method, args);
        return 0;
    });
    args.clear();
    Reaccount(L, *object);
    const int pushed = LuaMarshal::PushValues(L, results);
    Settled(L, call, where());
    return pushed;
}

int ObjectIndex(lua_State* L) {
    LuaObjectPtr object = BoxAt(L, 1).object;
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string key = lua_tostring(L, 2);
    const bool alive = object->Identity() != nullptr;
    if (key == "alive") {
        lua_pushboolean(L, alive ? 1 : 0);
        return 1;
    }
    if (!alive) return 0;
    if (object->HasMethod(key)) {
        // One closure per method name, kept in the metatable's cache: it reads its object from
        // the call's first argument, so every handle shares it.
        lua_getfield(L, LUA_REGISTRYINDEX, OBJECT_METHODS);
        lua_pushvalue(L, 2);
        if (lua_rawget(L, -2) == LUA_TFUNCTION) return 1;
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, ObjectMethod, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        return 1;
    }
    LuaValue value;
    HostGuarded(
        L, [&] { return object->TypeName() + "." + key; },
        [&] {
            value = object->Get(key);
            return 0;
        });
    LuaMarshal::Push(L, value);
    return 1;
}

// A flat table of scalars: string keys, boolean, number or string values; anything else is refused.
LuaTablePtr ReadAssignedTable(lua_State* L, int index, const std::string& where) {
    auto table = std::make_shared<LuaTable>();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (static_cast<int>(table->fields.size()) >= MAX_ASSIGNED_FIELDS) {
            luaL_error(L, "%s: a table of at most %d fields", where.c_str(), MAX_ASSIGNED_FIELDS);
        }
        const int type = lua_type(L, -1);
        if (lua_type(L, -2) != LUA_TSTRING || (type != LUA_TNUMBER && type != LUA_TBOOLEAN && type != LUA_TSTRING)) {
            luaL_error(L, "%s: a table of named numbers, booleans or strings", where.c_str());
        }
        table->fields.emplace_back(lua_tostring(L, -2), LuaMarshal::Read(L, lua_gettop(L), where.c_str()));
        lua_pop(L, 1);
    }
    return table;
}

int ObjectNewIndex(lua_State* L) {
    LuaObjectPtr object = BoxAt(L, 1).object;
    const std::string key = luaL_checkstring(L, 2);
    if (object->Identity() == nullptr) {
        return luaL_error(L, "%s.%s: the object has been destroyed", object->TypeName().c_str(), key.c_str());
    }
    auto where = [&] { return object->TypeName() + "." + key; };
    LuaHostMemory::Call call(StateOf(L).hostMemory);
    // A text is what may not fit the host memory cap: its refusal names the member in full.
    const std::string name = lua_type(L, 3) == LUA_TSTRING ? where() : key;
    LuaValue value =
        lua_istable(L, 3) ? LuaValue(ReadAssignedTable(L, 3, where())) : LuaMarshal::Read(L, 3, name.c_str());
    HostGuarded(L, where, [&] {
        object->Set(key, value);
        return 0;
    });
    value = std::monostate{};
    Reaccount(L, *object);
    return Settled(L, call, where());
}

int ObjectEquals(lua_State* L) {
    LuaObjectPtr a = LuaObjectHandles::At(L, 1);
    LuaObjectPtr b = LuaObjectHandles::At(L, 2);
    lua_pushboolean(L, a && b && a->Identity() != nullptr && a->Identity() == b->Identity() ? 1 : 0);
    return 1;
}

int ObjectToString(lua_State* L) {
    LuaObjectPtr object = BoxAt(L, 1).object;
    std::string text = object->TypeName() + (object->Identity() == nullptr ? " (destroyed)" : "");
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int ObjectCollect(lua_State* L) {
    auto* box = static_cast<ObjectBox*>(luaL_testudata(L, 1, OBJECT_METATABLE));
    if (box != nullptr) box->~ObjectBox();
    return 0;
}

} // namespace

LuaObjectPtr LuaObjectHandles::At(lua_State* L, int index) {
    auto* box = static_cast<ObjectBox*>(luaL_testudata(L, index, OBJECT_METATABLE));
    return box != nullptr ? box->object : nullptr;
}

void LuaObjectHandles::Push(lua_State* L, const LuaObjectPtr& object) {
    if (!object || object->Identity() == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Every object the script reaches counts in the host memory account while it lives.
    LuaHostMemory& account = StateOf(L).hostMemory;
    const bool made = object->TakeMadeForScript();
    if (made) account.NoteMade(object);
    if (!account.Holds(object->Identity())) {
        try {
            object->Account(account, made);
        } catch (const std::exception&) {
            // An estimate that cannot be taken counts nothing rather than fail the crossing.
        }
    }
    void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    new (memory) ObjectBox{object};
    luaL_setmetatable(L, OBJECT_METATABLE);
}

void LuaObjectHandles::Open(lua_State* L) {
    luaL_newmetatable(L, OBJECT_METATABLE);
    const luaL_Reg methods[] = {{"__index", ObjectIndex},       {"__newindex", ObjectNewIndex}, {"__eq", ObjectEquals},
                                {"__tostring", ObjectToString}, {"__gc", ObjectCollect},        {nullptr, nullptr}};
    luaL_setfuncs(L, methods, 0);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, OBJECT_METHODS);
}

} // namespace engine
