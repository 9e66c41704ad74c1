/*
 * Each binding becomes a C closure whose first upvalue is a raw pointer to its box. A call opens a
 * host memory scope, copies its arguments, runs the bound function and keeps an exception as text,
 * then either raises that text or pushes the results and settles the account. An asynchronous call
 * that is not settled at once parks its outcome in a userdata at stack index 1 and yields, and
 * each resume checks it again. Property tables take their own route, through __index and
 * __newindex closures over a PropertyTable.
 */
#include "engine/hotcode/LuaHostCalls.h"

#include "engine/hotcode/LuaMarshal.h"
#include "engine/hotcode/LuaPending.h"

#include <lua.hpp>

#include <algorithm>
#include <new>

namespace engine {

namespace {

// A host function's error, named once and in full: bindings often name themselves already, in
// full or by the last part of their dotted name.
std::string NamedError(const std::string& name, const std::string& error) {
    // An error shorter than the prefix compares unequal, so no length check is needed first.
    auto startsWith = [&](const std::string& prefix) { return error.compare(0, prefix.size(), prefix) == 0; };
    if (startsWith(name + ": ")) return BoundedLuaText(error);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string last = name.substr(dot + 1);
        // With the name "ui.Open", the error "Open: no page" loses its first 4 characters and
        // becomes "ui.Open: no page", where plain prefixing would give "ui.Open: Open: no page".
        if (startsWith(last + ": ")) return BoundedLuaText(name + error.substr(last.size()));
    }
    return BoundedLuaText(name + ": " + error);
}

// The interpreter's tostring of each argument from first on, all of them together cut at the
// bound (the rest arrive empty). It may run a __tostring of the script's, so it runs before any
// host frame is entered.
LuaValues TextsOf(lua_State* L, int first) {
    LuaValues texts;
    const int top = lua_gettop(L);
    luaL_checkstack(L, 2, "too many arguments");
    // The room is shared, not per argument: with 10 bytes left, texts of 8 and 5 bytes keep 8 and
    // 2, and the next one arrives empty.
    size_t room = LuaRuntime::MAX_TEXT_ARGUMENTS;
    for (int i = first; i <= top; ++i) {
        // An argument past the bound still takes its place in the list, so the count and positions
        // stay right, but its tostring is not run.
        if (room == 0) {
            texts.emplace_back(std::string());
            continue;
        }
        size_t len = 0;
        const char* text = luaL_tolstring(L, i, &len);
        const size_t kept = std::min(len, room);
        texts.emplace_back(std::string(text, kept));
        room -= kept;
        // The text pointer belongs to the string on the stack, so the pop has to follow the copy.
        lua_pop(L, 1);
    }
    return texts;
}

// Results cross (the objects among them counted); a call whose results take the host memory past
// its cap ends with the cap's error instead, and what it made for the script goes again.
int PushResults(lua_State* L, const std::string& name, LuaHostMemory::Call& call, const LuaValues& results) {
    // The push comes before Settle because handing an object to the script is what counts it;
    // settling first would miss the results themselves.
    const int pushed = LuaMarshal::PushValues(L, results);
    const std::string over = call.Settle();
    if (!over.empty()) return LuaHostCalls::RaiseNamedError(L, name, over);
    return pushed;
}

// The box is reached by raw pointer and must outlive the closure. Arguments are read inside the
// capture, so a refused table ends as an error named after the binding, just like an exception
// from the function.
int CallHostFunction(lua_State* L) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Opened before the arguments are read, so the bytes they carry are given back when the call
    // ends.
    LuaHostMemory::Call call(StateOf(L).hostMemory);
    // A method called with a colon has its own table at index 1, which is skipped: obj:fn(5) has a
    // top of 2 and a first of 2, so one argument is read. Without a table there, reading starts at
    // 1.
    const int first = box->method && lua_istable(L, 1) ? 2 : 1;
    LuaValues texts = box->textArguments ? TextsOf(L, first) : LuaValues{};
    LuaValues results;
    const std::string error = LuaHostCalls::CaptureHostError(L, [&] {
        const LuaValues args = box->textArguments
                                   ? std::move(texts)
                                   : LuaMarshal::ReadValues(L, first, lua_gettop(L) - first + 1, "argument");
        results = box->fn(args);
    });
    if (!error.empty()) return LuaHostCalls::RaiseNamedError(L, box->name, error);
    return PushResults(L, box->name, call, results);
}

// ---- asynchronous host calls: the pending outcome waits in a userdata on the caller's stack ----

constexpr const char* PENDING_META = "mirto.pending";

// Lua frees a userdata's bytes without running a C++ destructor, so the pointer built there by
// placement new is destroyed here. That also covers a coroutine dropped while it was still
// waiting.
int PendingGc(lua_State* L) {
    static_cast<LuaPendingPtr*>(luaL_checkudata(L, 1, PENDING_META))->~LuaPendingPtr();
    return 0;
}

// Opens a memory scope of its own, because a resume arrives long after the first call began. An
// exception from Take becomes the call's error.
int ReturnSettled(lua_State* L, const HostFunctionBox& box, LuaPending& pending) {
    LuaHostMemory::Call call(StateOf(L).hostMemory);
    LuaValues results;
    std::string error;
    try {
        results = pending.Take();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) return LuaHostCalls::RaiseNamedError(L, box.name, error);
    return PushResults(L, box.name, call, results);
}

// Each resume of the waiting coroutine lands here: yield again until the outcome is settled.
int ContinueAsync(lua_State* L, int, lua_KContext) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The values passed to the resume lie above the userdata; dropping them leaves the pending
    // outcome alone at index 1.
    lua_settop(L, 1);
    LuaPendingPtr pending = *static_cast<LuaPendingPtr*>(luaL_checkudata(L, 1, PENDING_META));
    if (!pending->Done()) return lua_yieldk(L, 0, 0, ContinueAsync);
    return ReturnSettled(L, *box, *pending);
}

int CallAsyncHostFunction(lua_State* L) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Checked before the binding runs, so no engine task is started whose outcome nobody could
    // wait for.
    if (!lua_isyieldable(L)) {
        return luaL_error(L,
                          "%s waits for an engine task, so it must be called inside a routine (a coroutine the host "
                          "resumes), not from a hook or the start-up",
                          box->name.c_str());
    }
    const int first = box->method && lua_istable(L, 1) ? 2 : 1;
    LuaPendingPtr pending;
    LuaHostMemory::Call call(StateOf(L).hostMemory);
    std::string error = LuaHostCalls::CaptureHostError(L, [&] {
        const LuaValues args = LuaMarshal::ReadValues(L, first, lua_gettop(L) - first + 1, "argument");
        pending = box->async(args);
    });
    // An async binding that returns null without throwing is turned into an error here, before the
    // pointer is used below.
    if (error.empty() && !pending) error = "no outcome to wait for";
    if (!error.empty()) return LuaHostCalls::RaiseNamedError(L, box->name, error);
    // An outcome that is already settled returns at once, without giving up the coroutine's turn.
    if (pending->Done()) return ReturnSettled(L, *box, *pending);
    // The arguments have been copied by now; clearing them puts the userdata at index 1, where
    // ContinueAsync looks for it.
    lua_settop(L, 0);
    void* memory = lua_newuserdatauv(L, sizeof(LuaPendingPtr), 0);
    new (memory) LuaPendingPtr(std::move(pending));
    // The metatable is made once per interpreter and found by name afterwards. Its __gc has to be
    // in place before the metatable is set, since Lua marks an object for finalization only at
    // that moment.
    if (luaL_newmetatable(L, PENDING_META) != 0) {
        lua_pushcfunction(L, PendingGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return lua_yieldk(L, 0, 0, ContinueAsync);
}

// Lua calls this only for keys absent from the table itself, so values stored there directly never
// come here. An unknown name, a key that is not a string and a property without a getter all read
// as nil.
int PropertyIndex(lua_State* L) {
    auto* table = static_cast<PropertyTable*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    auto it = table->properties.find(lua_tostring(L, 2));
    if (it == table->properties.end() || !it->second.get) return 0;
    LuaValue value;
    std::string error;
    try {
        value = it->second.get();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) return luaL_error(L, "%s.%s: %s", table->path.c_str(), it->first.c_str(), error.c_str());
    LuaMarshal::Push(L, value);
    return 1;
}

int PropertyNewIndex(lua_State* L) {
    auto* table = static_cast<PropertyTable*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) == LUA_TSTRING) {
        auto it = table->properties.find(lua_tostring(L, 2));
        if (it != table->properties.end()) {
            // Refused rather than stored: a raw value under this name would hide the getter from
            // then on, as __index is asked only about absent keys.
            if (!it->second.set) return luaL_error(L, "%s.%s is read-only", table->path.c_str(), it->first.c_str());
            LuaHostMemory::Call call(StateOf(L).hostMemory);
            // A table crosses as a call's argument does (a list of names, say), within its bounds.
            LuaValue value;
            std::string error;
            try {
                // ReadValues with a count of 1 returns exactly one value, so front() is valid.
                value = lua_istable(L, 3) ? LuaMarshal::ReadValues(L, 3, 1, it->first.c_str()).front()
                                          : LuaMarshal::Read(L, 3, it->first.c_str());
                it->second.set(value);
            } catch (const std::exception& e) {
                error = e.what();
            }
            // The value is let go before a possible raise, so a refused table or function is not
            // held any longer than the setter needed it.
            value = std::monostate{};
            if (!error.empty()) {
                return luaL_error(L, "%s.%s: %s", table->path.c_str(), it->first.c_str(), error.c_str());
            }
            return 0;
        }
    }
    // Other keys are stored raw; an ordinary set would call this same metamethod again without
    // end. The three arguments, table, key and value, are already in the order lua_rawset expects.
    lua_rawset(L, 1);
    return 0;
}

} // namespace

// Does not return; the int result only lets callers write it as a return. The text is pushed as it
// is rather than through luaL_error, so no script position is put in front of it and a percent
// sign in it stays plain text.
int LuaHostCalls::RaiseNamedError(lua_State* L, const std::string& name, const std::string& error) {
    std::string text = NamedError(name, error);
    lua_pushlstring(L, text.data(), text.size());
    return lua_error(L);
}

// The box goes in as upvalue 1, the slot both call functions read it from.
void LuaHostCalls::PushFunction(lua_State* L, HostFunctionBox* box) {
    const bool isAsync = static_cast<bool>(box->async);
    lua_pushlightuserdata(L, box);
    lua_pushcclosure(L, isAsync ? CallAsyncHostFunction : CallHostFunction, 1);
}

void LuaHostCalls::SetPropertyMetatable(lua_State* L, PropertyTable* table) {
    lua_newtable(L);
    lua_pushlightuserdata(L, table);
    lua_pushcclosure(L, PropertyIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, table);
    lua_pushcclosure(L, PropertyNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    // With __metatable set to false, a script's getmetatable gets false and its setmetatable
    // raises an error, so it cannot swap out the accessors through them.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

// For "a.b.c" the tables a and b are found or made, b is left on the stack and "c" is returned;
// for a plain "print" the globals table stays and "print" is returned.
std::string LuaHostCalls::PushContainer(lua_State* L, const std::string& dottedPath) {
    if (dottedPath.empty() || dottedPath.front() == '.' || dottedPath.back() == '.') {
        throw std::invalid_argument("bad Lua binding name \"" + dottedPath + "\"");
    }
    lua_pushglobaltable(L);
    size_t start = 0;
    for (size_t dot = dottedPath.find('.'); dot != std::string::npos; dot = dottedPath.find('.', start)) {
        const std::string segment = dottedPath.substr(start, dot - start);
        // The first check sees only the ends of the path; this one catches an empty part in the
        // middle, as in "a..b".
        if (segment.empty()) throw std::invalid_argument("bad Lua binding name \"" + dottedPath + "\"");
        lua_pushlstring(L, segment.data(), segment.size());
        // Raw access, so a property table on the path does not run its getters while being walked.
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, segment.data(), segment.size());
            lua_pushvalue(L, -2);
            // The key and a second reference to the new table are above it here, which puts the
            // parent at -4; the new table itself stays on top for the next round.
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            throw std::invalid_argument("Lua binding \"" + dottedPath + "\": " + segment + " is not a table");
        }
        // Drops the parent, so exactly one container is on the stack after each round.
        lua_remove(L, -2);
        start = dot + 1;
    }
    return dottedPath.substr(start);
}

} // namespace engine
