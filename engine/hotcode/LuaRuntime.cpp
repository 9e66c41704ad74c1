/*
 * Runs one Lua interpreter per LuaRuntime, with capped memory and instructions, and moves values
 * between it and the host. The constructor opens a reduced set of libraries, the binding calls add
 * host functions and properties, and Load runs the entry file and keeps the class table it
 * returns; only then do CallStatic, NewInstance and ClassNames work. Calls into a script run
 * protected inside a BudgetScope, and calls out of it go through C closures that turn C++
 * exceptions into Lua errors. They share one LuaState, which functions, coroutines and instances
 * refer to weakly, so those may outlive the runtime.
 */
#include "engine/hotcode/LuaRuntime.h"

#include "engine/core/Log.h"
#include "engine/hotcode/LuaPending.h"

#include <lua.hpp>

#include <cstdlib>
#include <map>
#include <new>
#include <type_traits>

// The interpreter is the C++ build of the library: its errors unwind as exceptions, so a Lua error
// raised while host frames are on the stack still runs their destructors.

namespace engine {

namespace {

// The hook fires once per this many instructions, so the budget is checked in steps: with a limit
// of 2500 the count reads 1000, 2000, 3000, and the third firing raises the error.
constexpr int HOOK_EVERY = 1000;
// Error texts that reach the log are cut here: a script can make its messages as long as it likes.
constexpr size_t MAX_ERROR_TEXT = 4096;

std::string Bounded(std::string text) {
    if (text.size() > MAX_ERROR_TEXT) {
        // The mark comes on top of the cap: a text of 5000 bytes leaves as its first 4096 bytes
        // plus the ellipsis.
        text.resize(MAX_ERROR_TEXT);
        text += "…";
    }
    return text;
}

// A host function's error, named once and in full: bindings often name themselves already, in
// full or by the last part of their dotted name.
std::string NamedError(const std::string& name, const std::string& error) {
    auto startsWith = [&](const std::string& prefix) { return error.compare(0, prefix.size(), prefix) == 0; };
    if (startsWith(name + ": ")) return Bounded(error);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        // For the name "ui.Open" the error "Open: busy" becomes "ui.Open: busy", and a plain
        // "busy" gets the same full prefix below.
        const std::string last = name.substr(dot + 1);
        if (startsWith(last + ": ")) return Bounded(name + error.substr(last.size()));
    }
    return Bounded(name + ": " + error);
}

} // namespace

// One bound host function. Its closure holds the box's bare address, so a box must neither move
// nor go away while the interpreter can still call it.
struct HostFunctionBox {
    std::string name;
    LuaHostFunction fn;
    bool method = false;
    LuaAsyncHostFunction async;
};

// An empty get makes the property read as nil, and an empty set makes an assignment fail as
// read-only.
struct PropertyBox {
    std::function<LuaValue()> get;
    std::function<void(const LuaValue&)> set;
};

// The properties of one table, found by the table's metatable closures.
struct PropertyTable {
    std::string path;
    std::map<std::string, PropertyBox> properties;
};

// What one interpreter shares with its host side. The runtime owns it, while functions, coroutines
// and instances hold weak references; after closing, L is null, so a holder must lock the state
// and test L as well.
struct LuaState {
    lua_State* L = nullptr;
    // The thread a host function was called from, so nested calls run on the caller's stack.
    lua_State* current = nullptr;
    std::string moduleName;
    LuaLimits limits;
    // Bytes now held by the interpreter, kept up to date by Allocate alone.
    size_t inUse = 0;
    // Tells a refusal by the cap apart from a real shortage of memory when Lua reports LUA_ERRMEM.
    bool memoryRefused = false;
    uint64_t executed = 0;
    bool budgetExceeded = false;
    // How many host-to-script calls are nested right now; at 0 the next one starts a new budget.
    int depth = 0;
    // Kept after Load, since require looks modules up in it whenever a script asks.
    LuaModuleArchive archive;
    // Registry reference to the table the entry file returned, LUA_NOREF until a Load succeeds.
    int classesRef = LUA_NOREF;
    // Lets Read make a LuaFunction from a bare lua_State; a shared pointer here would make the
    // state keep itself alive.
    std::weak_ptr<LuaState> self;
    // Binding a name again adds a box and keeps the old one, as a script may have stored the
    // earlier closure.
    std::vector<std::unique_ptr<HostFunctionBox>> functions;
    std::map<std::string, std::unique_ptr<PropertyTable>> propertyTables;
};

namespace {

// The state was given to lua_newstate as the allocator's user data, so any thread of the
// interpreter leads back to it.
LuaState& StateOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<LuaState*>(ud);
}

void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* s = static_cast<LuaState*>(ud);
    // For a new block Lua passes a type code in osize, not a size, so it must not be counted.
    const size_t old = ptr != nullptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        s->inUse -= old;
        return nullptr;
    }
    // Only growth is held to the cap, since Lua relies on shrinking to succeed. With a cap of 1000
    // and 900 in use, growing a block from 100 to 300 would need 900 - 100 + 300 = 1100 and is
    // turned down.
    if (nsize > old && s->inUse - old + nsize > s->limits.memoryBytes) {
        // Lua may collect garbage and try again after a refusal, so this flag alone does not mean
        // that the call failed.
        s->memoryRefused = true;
        return nullptr;
    }
    void* grown = std::realloc(ptr, nsize);
    if (grown != nullptr) s->inUse = s->inUse - old + nsize;
    return grown;
}

// Once the budget is spent every further instruction raises, so a script that catches the error
// with pcall cannot go on: each level it returns to fails at its next instruction.
void CountHook(lua_State* L, lua_Debug*) {
    LuaState& s = StateOf(L);
    s.executed += s.budgetExceeded ? 1 : HOOK_EVERY;
    if (s.executed > s.limits.instructionsPerCall) {
        if (!s.budgetExceeded) {
            s.budgetExceeded = true;
            lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
        }
        luaL_error(L, "instruction budget of %I instructions exceeded",
                   static_cast<lua_Integer>(s.limits.instructionsPerCall));
    }
}

// An error outside any protected call (memory refused while the host pushes a value) comes back
// to the host as an exception instead of ending the process.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    throw LuaError(std::string("Lua: ") + (msg != nullptr ? msg : "unprotected error"));
}

// Runs at the point of the error, before the stack unwinds, so the traceback still shows the
// failing calls. Level 1 leaves this handler out of it.
int MessageHandler(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (msg == nullptr) msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// Restores the stack height on every path out of a host-side operation.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : m_L(L), m_Top(lua_gettop(L)) {}
    // Takes a height below the present one, so that values already pushed are dropped too.
    StackGuard(lua_State* L, int top) : m_L(L), m_Top(top) {}
    ~StackGuard() { lua_settop(m_L, m_Top); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* m_L;
    int m_Top;
};

// A call from the host: the outermost one starts a fresh instruction budget.
class BudgetScope {
public:
    explicit BudgetScope(LuaState& s) : m_State(s) {
        // A script that calls the host, which calls a script again, stays on the outermost budget;
        // otherwise such a loop could refill it at each turn.
        if (m_State.depth++ == 0) {
            m_State.executed = 0;
            m_State.memoryRefused = false;
            if (m_State.budgetExceeded) {
                m_State.budgetExceeded = false;
                lua_sethook(m_State.L, CountHook, LUA_MASKCOUNT, HOOK_EVERY);
            }
        }
    }
    ~BudgetScope() { --m_State.depth; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    LuaState& m_State;
};

void Push(lua_State* L, const LuaValue& value);
void PushObject(lua_State* L, const LuaObjectPtr& object);

// Host data only, built by the host: its nesting is the host's own, not a script's.
void PushTable(lua_State* L, const LuaTable* table) {
    if (table == nullptr) {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 4, "table too deep");
    lua_createtable(L, static_cast<int>(table->items.size()), static_cast<int>(table->fields.size()));
    lua_Integer index = 0;
    for (const LuaValue& item : table->items) {
        Push(L, item);
        // Items go to positions 1, 2, 3 and so on, so a nil item leaves a hole at its position
        // instead of shifting the later ones.
        lua_rawseti(L, -2, ++index);
    }
    for (const auto& [key, value] : table->fields) {
        lua_pushlstring(L, key.data(), key.size());
        Push(L, value);
        lua_rawset(L, -3);
    }
}

} // namespace

struct LuaFunctionAccess {
    // A function of another interpreter (or of one that is gone) cannot cross into this one.
    static void Push(lua_State* L, const LuaFunction& fn) {
        auto s = fn.m_State.lock();
        // Reference numbers belong to one registry: the same number in another interpreter would
        // fetch an unrelated value. Coroutines of this interpreter share its registry and pass the
        // test.
        if (!s || s->L == nullptr || s.get() != &StateOf(L)) {
            luaL_error(L, "a Lua function of another module cannot be passed here");
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn.m_Ref);
    }
};

namespace {

// Leaves one value on the stack, which callers count on when they pass argument and result counts
// to Lua. A null function, table or object therefore still takes its place, as nil.
void Push(lua_State* L, const LuaValue& value) {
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
                if (v) {
                    LuaFunctionAccess::Push(L, *v);
                } else {
                    lua_pushnil(L);
                }
            } else if constexpr (std::is_same_v<T, LuaTablePtr>) {
                PushTable(L, v.get());
            } else {
                PushObject(L, v);
            }
        },
        value);
}

} // namespace

namespace {

LuaObjectPtr ObjectAt(lua_State* L, int index);

// nil, boolean, number and string convert; a function is kept in the registry; anything else is
// refused with the given description of where it came from.
LuaValue Read(lua_State* L, int index, const char* where) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE: return std::monostate{};
    case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
        // Keeps the subtype: 3 arrives as an integer and 3.0 as a double, which LuaArgs::Integer
        // accepts alike.
        if (lua_isinteger(L, index)) return static_cast<int64_t>(lua_tointeger(L, index));
        return static_cast<double>(lua_tonumber(L, index));
    case LUA_TSTRING: {
        size_t len = 0;
        // Taking the length as well keeps zero bytes inside the string.
        const char* text = lua_tolstring(L, index, &len);
        return std::string(text, len);
    }
    case LUA_TFUNCTION: {
        // luaL_ref pops what it stores, so it gets a copy and the caller's stack slot stays in
        // place.
        lua_pushvalue(L, index);
        int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        return std::make_shared<LuaFunction>(StateOf(L).self, ref);
    }
    case LUA_TUSERDATA:
        if (LuaObjectPtr object = ObjectAt(L, index)) return object;
        [[fallthrough]];
    default: luaL_error(L, "%s: a %s value cannot be passed to the host", where, luaL_typename(L, index));
    }
    return std::monostate{};
}

// ---- tables a script passes to the host (arguments, results, yields) ----

// A call's tables are read this far and no further: nesting (a cycle reads as endless nesting)
// and values over all of the call's tables together.
constexpr int MAX_TABLE_DEPTH = 8;
constexpr size_t MAX_TABLE_VALUES = 4096;

class TableRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Shared by the values of one ReadValues call: two arguments whose tables hold 3000 values each
// pass singly but not together. Values outside tables are not counted.
struct ReadBudget {
    size_t values = 0;
};

LuaValue ReadDeep(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget);

// Names become fields; the positions 1..n (n the table's length) become the items, in order.
LuaTablePtr ReadTable(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget) {
    // ReadValues starts at 0 and ReadDeep adds one per table, so an argument that is a table has
    // depth 1 and the ninth level is refused. A table that holds itself ends here too.
    if (depth > MAX_TABLE_DEPTH) {
        throw TableRefused(what + " holds tables nested more than " + std::to_string(MAX_TABLE_DEPTH) +
                           " deep (or a table holding itself)");
    }
    // The plain lua_checkstack reports failure as a result; luaL_checkstack would raise a Lua
    // error instead of the TableRefused that callers expect.
    if (!lua_checkstack(L, 4)) throw TableRefused(what + ": out of stack space reading its table");
    index = lua_absindex(L, index);
    auto table = std::make_shared<LuaTable>();
    auto count = [&] {
        if (++budget.values > MAX_TABLE_VALUES) {
            throw TableRefused(what + " holds more than " + std::to_string(MAX_TABLE_VALUES) + " values in its tables");
        }
    };
    // The raw length runs no __len code of the script. For {10, 20, x = 5} it is 2: the first loop
    // takes 10 and 20 as items, the second takes x as a field and passes over the keys 1 and 2.
    const lua_Unsigned length = lua_rawlen(L, index);
    if (length > MAX_TABLE_VALUES) {
        throw TableRefused(what + " holds more than " + std::to_string(MAX_TABLE_VALUES) + " values in its tables");
    }
    for (lua_Unsigned i = 1; i <= length; ++i) {
        count();
        lua_rawgeti(L, index, static_cast<lua_Integer>(i));
        const int top = lua_gettop(L);
        LuaValue item = ReadDeep(L, top, what, depth, budget);
        lua_settop(L, top - 1);
        table->items.push_back(std::move(item));
    }
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int top = lua_gettop(L);
        // The type is tested before the key is read as text: lua_tolstring would turn a number key
        // into a string in place and confuse lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) {
            count();
            size_t len = 0;
            const char* key = lua_tolstring(L, -2, &len);
            LuaValue value = ReadDeep(L, top, what, depth, budget);
            // Fields keep the order lua_next gives, which Lua leaves unspecified.
            table->fields.emplace_back(std::string(key, len), std::move(value));
        } else if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 ||
                   static_cast<lua_Unsigned>(lua_tointeger(L, -2)) > length) {
            // Reached by keys such as 0, 1.5, true or a position past the length. Key and value
            // both go before the throw.
            lua_settop(L, top - 2);
            throw TableRefused(what + " holds a table whose keys are neither names nor the positions 1.." +
                               std::to_string(length));
        }
        lua_settop(L, top - 1);
    }
    return table;
}

// Like Read, tables included (bounded as above); throws instead of raising a Lua error, so the
// caller can leave its C++ frames before the error reaches the script.
LuaValue ReadDeep(lua_State* L, int index, const std::string& what, int depth, ReadBudget& budget) {
    switch (lua_type(L, index)) {
    case LUA_TTABLE: return ReadTable(L, index, what, depth + 1, budget);
    case LUA_TNIL:
    case LUA_TNONE:
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
    case LUA_TFUNCTION: return Read(L, index, what.c_str());
    case LUA_TUSERDATA:
        if (LuaObjectPtr object = ObjectAt(L, index)) return object;
        [[fallthrough]];
    default: throw TableRefused(what + ": a " + luaL_typename(L, index) + " value cannot be passed to the host");
    }
}

// The values from first on, each named "<label> <position>" in an error.
LuaValues ReadValues(lua_State* L, int first, int count, const char* label) {
    LuaValues values;
    values.reserve(static_cast<size_t>(count));
    ReadBudget budget;
    for (int i = 0; i < count; ++i) {
        // The depth starts at 0 and positions in messages at 1, so the first value is called
        // "argument 1" or "result 1".
        values.push_back(ReadDeep(L, first + i, std::string(label) + " " + std::to_string(i + 1), 0, budget));
    }
    return values;
}

// Reads the message from the top of the stack, so it must run before a StackGuard cuts the stack
// back.
std::string ErrorText(LuaState& s, lua_State* L, int status) {
    if (status == LUA_ERRMEM && s.memoryRefused) {
        return "memory cap of " + std::to_string(s.limits.memoryBytes) + " bytes exceeded";
    }
    const char* msg = lua_tostring(L, -1);
    return Bounded(msg != nullptr ? msg : "error without a message");
}

// Calls the function on top of the stack with the arguments, under the message handler.
LuaValues CallPushed(LuaState& s, lua_State* L, const LuaValues& args, const std::string& what) {
    // Base is the height under the function. With the function at 5, base is 4: the handler goes
    // in at 5 and the function moves to 6. Three results then fill 6 to 8, and the count below is
    // 8 - 5 = 3.
    const int base = lua_gettop(L) - 1;
    // The function goes too: every call leaves the stack as it found it.
    StackGuard guard(L, base);
    luaL_checkstack(L, static_cast<int>(args.size()) + 4, "too many arguments");
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base + 1);
    for (const LuaValue& arg : args) Push(L, arg);
    BudgetScope budget(s);
    const int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, base + 1);
    if (status != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + what + ": " + ErrorText(s, L, status));
    }
    // The results are read while they are still on the stack; the guard drops them only after the
    // return value is built.
    try {
        return ReadValues(L, base + 2, lua_gettop(L) - (base + 1), "result");
    } catch (const TableRefused& e) {
        throw LuaError("Lua module " + s.moduleName + ": " + what + ": " + e.what());
    }
}

// Runs a host call with L as the interpreter's current thread and returns its exception's text,
// empty when it returned. No C++ exception may cross into the interpreter's frames, and its
// error is raised only after the call's C++ objects are gone, so fn keeps them inside.
template <class Fn>
std::string CaptureHostError(lua_State* L, Fn&& fn) {
    LuaState& s = StateOf(L);
    // Put back after both outcomes, because a host call can enter a script that makes another host
    // call on a different thread.
    lua_State* outer = s.current;
    s.current = L;
    std::string error;
    try {
        fn();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        // A Lua error raised inside fn would unwind as an exception that is no std::exception and
        // lose its text here, so code called from fn should throw, as ReadDeep does with
        // TableRefused.
        error = "unknown error";
    }
    s.current = outer;
    return error;
}

int RaiseNamedError(lua_State* L, const std::string& name, const std::string& error) {
    std::string text = NamedError(name, error);
    lua_pushlstring(L, text.data(), text.size());
    return lua_error(L);
}

int CallHostFunction(lua_State* L) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // For hub:Open("x") Lua passes the table hub first, so reading starts at 2 and finds one
    // argument; for hub.Open("x") the first value is a string and reading starts at 1.
    const int first = box->method && lua_istable(L, 1) ? 2 : 1;
    LuaValues results;
    const std::string error = CaptureHostError(L, [&] {
        const LuaValues args = ReadValues(L, first, lua_gettop(L) - first + 1, "argument");
        results = box->fn(args);
    });
    if (!error.empty()) return RaiseNamedError(L, box->name, error);
    luaL_checkstack(L, static_cast<int>(results.size()) + 1, "too many results");
    for (const LuaValue& value : results) Push(L, value);
    return static_cast<int>(results.size());
}

// ---- asynchronous host calls: the pending outcome waits in a userdata on the caller's stack ----

constexpr const char* PENDING_META = "mirto.pending";

// Lua frees the userdata's memory but knows nothing of the shared pointer built inside it, so the
// destructor has to be called here.
int PendingGc(lua_State* L) {
    static_cast<LuaPendingPtr*>(luaL_checkudata(L, 1, PENDING_META))->~LuaPendingPtr();
    return 0;
}

int ReturnSettled(lua_State* L, const HostFunctionBox& box, LuaPending& pending) {
    LuaValues results;
    std::string error;
    try {
        results = pending.Take();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) return RaiseNamedError(L, box.name, error);
    luaL_checkstack(L, static_cast<int>(results.size()) + 1, "too many results");
    for (const LuaValue& value : results) Push(L, value);
    return static_cast<int>(results.size());
}

// Each resume of the waiting coroutine lands here: yield again until the outcome is settled.
int ContinueAsync(lua_State* L, int, lua_KContext) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Drops whatever the driver passed to the resume, which leaves the userdata at index 1 as the
    // only value.
    lua_settop(L, 1);
    LuaPendingPtr pending = *static_cast<LuaPendingPtr*>(luaL_checkudata(L, 1, PENDING_META));
    // A C function cannot go on in its old frame after a yield, so it names itself as the
    // continuation for the next resume. It yields no values, and the driver sees an empty step.
    if (!pending->Done()) return lua_yieldk(L, 0, 0, ContinueAsync);
    return ReturnSettled(L, *box, *pending);
}

int CallAsyncHostFunction(lua_State* L) {
    auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Tested before the binding runs, so a call that could not wait does not start its engine
    // task.
    if (!lua_isyieldable(L)) {
        return luaL_error(L,
                          "%s waits for an engine task, so it must be called inside a routine (a coroutine the host "
                          "resumes), not from a hook or the start-up",
                          box->name.c_str());
    }
    const int first = box->method && lua_istable(L, 1) ? 2 : 1;
    LuaPendingPtr pending;
    std::string error = CaptureHostError(L, [&] {
        const LuaValues args = ReadValues(L, first, lua_gettop(L) - first + 1, "argument");
        pending = box->async(args);
    });
    if (error.empty() && !pending) error = "no outcome to wait for";
    if (!error.empty()) return RaiseNamedError(L, box->name, error);
    // An outcome that is settled at once is returned directly, without a yield.
    if (pending->Done()) return ReturnSettled(L, *box, *pending);
    // Clears the arguments so that the userdata lands at index 1, where ContinueAsync looks for
    // it.
    lua_settop(L, 0);
    void* memory = lua_newuserdatauv(L, sizeof(LuaPendingPtr), 0);
    new (memory) LuaPendingPtr(std::move(pending));
    // The result is 0 when the metatable already exists, so it is filled once per interpreter. Lua
    // looks for __gc when a metatable is set, so the field must be there before lua_setmetatable
    // below.
    if (luaL_newmetatable(L, PENDING_META) != 0) {
        lua_pushcfunction(L, PendingGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return lua_yieldk(L, 0, 0, ContinueAsync);
}

int PropertyIndex(lua_State* L) {
    auto* table = static_cast<PropertyTable*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Returning no result makes the read give nil, as for an absent field.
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
    Push(L, value);
    return 1;
}

int PropertyNewIndex(lua_State* L) {
    auto* table = static_cast<PropertyTable*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) == LUA_TSTRING) {
        auto it = table->properties.find(lua_tostring(L, 2));
        if (it != table->properties.end()) {
            if (!it->second.set) return luaL_error(L, "%s.%s is read-only", table->path.c_str(), it->first.c_str());
            LuaValue value = Read(L, 3, it->first.c_str());
            std::string error;
            try {
                it->second.set(value);
            } catch (const std::exception& e) {
                error = e.what();
            }
            value = std::monostate{};
            if (!error.empty()) {
                return luaL_error(L, "%s.%s: %s", table->path.c_str(), it->first.c_str(), error.c_str());
            }
            return 0;
        }
    }
    // Names that are no property become ordinary fields of the table. The write is raw because a
    // normal one would call this function again.
    lua_rawset(L, 1);
    return 0;
}

// The only way a script loads code: source text, from the archive or a string it holds.
int SafeLoad(lua_State* L) {
    size_t len = 0;
    const char* chunk = luaL_checklstring(L, 1, &len);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    // Tells a missing fourth argument from an explicit nil: the first keeps the normal globals,
    // the second gives the chunk nil as its environment.
    const bool hasEnv = !lua_isnone(L, 4);
    if (luaL_loadbufferx(L, chunk, len, chunkName, "t") != LUA_OK) {
        // Puts nil below the message, so a script gets the usual pair of nil and error text.
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnv) {
        lua_pushvalue(L, 4);
        // The first upvalue of a loaded chunk is its environment. On failure lua_setupvalue leaves
        // the value on the stack, so it is popped by hand.
        if (lua_setupvalue(L, -2, 1) == nullptr) lua_pop(L, 1);
    }
    return 1;
}

int Require(lua_State* L) {
    LuaState& s = StateOf(L);
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "mirto.loaded");
    lua_getfield(L, -1, name);
    // A module that returned false is found here too, since only nil counts as not loaded.
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    std::optional<std::string> path = s.archive.ResolveModule(name);
    if (!path) return luaL_error(L, "module '%s' is not in the module archive", name);
    const std::string* source = s.archive.Find(*path);
    const std::string chunkName = "@" + *path;
    if (luaL_loadbufferx(L, source->data(), source->size(), chunkName.c_str(), "t") != LUA_OK) return lua_error(L);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    // A chunk without a result is recorded as true, so that the next require finds it and does not
    // run it again.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, -1);
    // Stores one copy and leaves the other as the result. This comes after the chunk has returned,
    // so a module that failed runs again on the next require.
    lua_setfield(L, -3, name);
    return 1;
}

int Print(lua_State* L) {
    LuaState& s = StateOf(L);
    std::string line;
    const int n = lua_gettop(L);
    // Stops once the line is long enough to be cut anyway, so the remaining arguments are not even
    // converted.
    for (int i = 1; i <= n && line.size() < MAX_ERROR_TEXT; ++i) {
        if (i > 1) line += '\t';
        size_t len = 0;
        const char* text = luaL_tolstring(L, i, &len);
        line.append(text, len);
        lua_pop(L, 1);
    }
    Log::Info("[" + s.moduleName + "] " + Bounded(std::move(line)));
    return 0;
}

// Only the harmless options: a script may measure and collect, not stop or tune the collector.
int CollectGarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    const std::string opt = option;
    if (opt == "count") {
        // Lua reports whole KiB and the remaining bytes apart: 1536 bytes give 1 + 512 / 1024 =
        // 1.5.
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
    // The test is for the field's presence, not its truth, so the value false that host handles
    // and property tables carry locks them as well.
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    if (type == LUA_TTABLE) {
        // The lookup is raw, as Lua's own check for a finalizer is, so an __index on the metatable
        // plays no part.
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "finalizers (__gc) are not available to scripts");
        lua_pop(L, 1);
    }
    // Drops surplus arguments, so the metatable is on top to be popped and the table itself
    // remains as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

void OpenObjectHandles(lua_State* L);

void OpenSafeLibraries(lua_State* L) {
    // No io, os, package or debug library is opened, so Lua itself gives scripts no file, process
    // or debug functions beyond those the base library brings.
    const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
    };
    for (const luaL_Reg& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushglobaltable(L);
    // These come with the base library; dofile and loadfile would read files from disk.
    for (const char* removed : {"dofile", "loadfile", "warn"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, removed);
    }
    // The replacements must follow the loop above, because opening the base library sets its own
    // functions under these names.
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
    // string.dump would produce precompiled chunks, a form that SafeLoad refuses to read.
    lua_setfield(L, -2, "dump");
    lua_pop(L, 2);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "mirto.loaded");
    OpenObjectHandles(L);
}

// Walks (creating) the tables of a dotted path from the globals; leaves the last container on
// the stack and returns the last segment.
std::string PushContainer(lua_State* L, const std::string& dottedPath) {
    if (dottedPath.empty() || dottedPath.front() == '.' || dottedPath.back() == '.') {
        throw std::invalid_argument("bad Lua binding name \"" + dottedPath + "\"");
    }
    // For "a.b.Open" the walk goes from the globals to a and then to a.b, which stays on the
    // stack, and "Open" is returned. On a throw the caller's StackGuard clears what was pushed.
    lua_pushglobaltable(L);
    size_t start = 0;
    for (size_t dot = dottedPath.find('.'); dot != std::string::npos; dot = dottedPath.find('.', start)) {
        const std::string segment = dottedPath.substr(start, dot - start);
        if (segment.empty()) throw std::invalid_argument("bad Lua binding name \"" + dottedPath + "\"");
        lua_pushlstring(L, segment.data(), segment.size());
        // Raw, so a property of that name is not read and its host getter does not run.
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, segment.data(), segment.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            throw std::invalid_argument("Lua binding \"" + dottedPath + "\": " + segment + " is not a table");
        }
        // Takes the parent away, so one table is left however long the path is.
        lua_remove(L, -2);
        start = dot + 1;
    }
    return dottedPath.substr(start);
}

// Pushes onto the main thread's stack; a caller that works on a coroutine must move the table
// over, as CallStatic does.
void PushClasses(LuaState& s) {
    if (s.classesRef == LUA_NOREF) throw std::runtime_error("Lua module " + s.moduleName + " is not loaded");
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, s.classesRef);
}

void PushClass(LuaState& s, const std::string& className) {
    PushClasses(s);
    lua_pushlstring(s.L, className.data(), className.size());
    lua_rawget(s.L, -2);
    if (!lua_istable(s.L, -1)) {
        throw std::runtime_error("hot-code module " + s.moduleName + " has no class " + className);
    }
    lua_remove(s.L, -2);
}

// Keeps a script instance in the registry for as long as the host holds it. The weak reference
// lets the interpreter close first, and then there is nothing left to release.
struct InstanceRef {
    std::weak_ptr<LuaState> state;
    int ref = LUA_NOREF;
    ~InstanceRef() {
        if (auto s = state.lock(); s && s->L != nullptr) luaL_unref(s->L, LUA_REGISTRYINDEX, ref);
    }
};

} // namespace

namespace {

// ---- host object handles ----

constexpr const char* OBJECT_METATABLE = "mirto.object";
constexpr const char* OBJECT_METHODS = "mirto.object.methods";
// A table a script assigns to a host property is read this far and no further.
constexpr int MAX_ASSIGNED_FIELDS = 16;

// Content of a handle's userdata, built in place by PushObject and destroyed by ObjectCollect.
struct ObjectBox {
    LuaObjectPtr object;
};

LuaObjectPtr ObjectAt(lua_State* L, int index) {
    auto* box = static_cast<ObjectBox*>(luaL_testudata(L, index, OBJECT_METATABLE));
    return box != nullptr ? box->object : nullptr;
}

void PushObject(lua_State* L, const LuaObjectPtr& object) {
    // An object that is already destroyed reaches the script as nil, not as a dead handle.
    if (!object || object->Identity() == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Each push makes a new userdata, so two handles of one object are equal only through __eq and
    // count as different table keys.
    void* memory = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    new (memory) ObjectBox{object};
    luaL_setmetatable(L, OBJECT_METATABLE);
}

ObjectBox& BoxAt(lua_State* L, int index) {
    return *static_cast<ObjectBox*>(luaL_checkudata(L, index, OBJECT_METATABLE));
}

// Runs a host-object operation; its exception becomes a Lua error, prefixed with what(), once
// the C++ frames are gone. The prefix is built only then: naming the type costs a lookup.
template <class What, class Fn>
int HostGuarded(lua_State* L, What&& what, Fn&& fn) {
    int results = 0;
    const std::string error = CaptureHostError(L, [&] { results = fn(); });
    if (!error.empty()) return RaiseNamedError(L, what(), error);
    return results;
}

int PushResults(lua_State* L, const LuaValues& values) {
    luaL_checkstack(L, static_cast<int>(values.size()) + 1, "too many results");
    for (const LuaValue& value : values) Push(L, value);
    return static_cast<int>(values.size());
}

int ObjectMethod(lua_State* L) {
    const std::string method = lua_tostring(L, lua_upvalueindex(1));
    LuaObjectPtr object = BoxAt(L, 1).object;
    if (object->Identity() == nullptr) {
        return luaL_error(L, "%s:%s: the object has been destroyed", object->TypeName().c_str(), method.c_str());
    }
    LuaValues args;
    LuaValues results;
    // On an error HostGuarded raises and does not come back, so its result needs no test here.
    HostGuarded(
        L, [&] { return object->TypeName() + ":" + method; },
        [&] {
            args = ReadValues(L, 2, lua_gettop(L) - 1, "argument");
            results = object->Call(method, args);
            return 0;
        });
    args.clear();
    return PushResults(L, results);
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
    // "alive" is answered before this test so that it works on a destroyed object. Other names,
    // methods included, then read as nil; only a method fetched earlier reaches the message in
    // ObjectMethod.
    if (!alive) return 0;
    // Methods are looked up first, so a method hides a field of the same name.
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
        // A second copy of the closure: lua_rawset takes the key and this copy, and the first one
        // stays on top as the result.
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
    Push(L, value);
    return 1;
}

// A flat table of scalars: string keys, boolean, number or string values; anything else is refused.
LuaTablePtr ReadAssignedTable(lua_State* L, int index, const std::string& where) {
    auto table = std::make_shared<LuaTable>();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Checked before a field is taken, so 16 fields pass and the seventeenth raises.
        if (static_cast<int>(table->fields.size()) >= MAX_ASSIGNED_FIELDS) {
            luaL_error(L, "%s: a table of at most %d fields", where.c_str(), MAX_ASSIGNED_FIELDS);
        }
        const int type = lua_type(L, -1);
        // Testing the key's type first also keeps lua_tostring below from converting a number key
        // while lua_next is walking the table.
        if (lua_type(L, -2) != LUA_TSTRING || (type != LUA_TNUMBER && type != LUA_TBOOLEAN && type != LUA_TSTRING)) {
            luaL_error(L, "%s: a table of named numbers, booleans or strings", where.c_str());
        }
        table->fields.emplace_back(lua_tostring(L, -2), Read(L, lua_gettop(L), where.c_str()));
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
    // Only a table directly assigned is read as one; Read refuses other kinds that cannot cross,
    // and a table within the table is refused as well.
    LuaValue value = lua_istable(L, 3) ? LuaValue(ReadAssignedTable(L, 3, where())) : Read(L, 3, key.c_str());
    HostGuarded(L, where, [&] {
        object->Set(key, value);
        return 0;
    });
    return 0;
}

int ObjectEquals(lua_State* L) {
    LuaObjectPtr a = ObjectAt(L, 1);
    LuaObjectPtr b = ObjectAt(L, 2);
    // Destroyed objects all have a null identity, so without the null test two unrelated dead
    // handles would compare equal.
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
    // The testing form gives null for a foreign value, where luaL_checkudata would raise an error
    // inside a finalizer.
    auto* box = static_cast<ObjectBox*>(luaL_testudata(L, 1, OBJECT_METATABLE));
    if (box != nullptr) box->~ObjectBox();
    return 0;
}

void OpenObjectHandles(lua_State* L) {
    luaL_newmetatable(L, OBJECT_METATABLE);
    const luaL_Reg methods[] = {{"__index", ObjectIndex},       {"__newindex", ObjectNewIndex}, {"__eq", ObjectEquals},
                                {"__tostring", ObjectToString}, {"__gc", ObjectCollect},        {nullptr, nullptr}};
    luaL_setfuncs(L, methods, 0);
    // With this field set, getmetatable gives a script false instead of the metatable, so it
    // cannot reach or change the functions in it.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, OBJECT_METHODS);
}

} // namespace

LuaRuntime::LuaRuntime(std::string moduleName, LuaLimits limits) : m_State(std::make_shared<LuaState>()) {
    m_State->moduleName = std::move(moduleName);
    // The limits must be in place before lua_newstate, whose first allocation already goes through
    // Allocate and its cap.
    m_State->limits = limits;
    m_State->L = lua_newstate(Allocate, m_State.get());
    if (m_State->L == nullptr) throw LuaError("Lua module " + m_State->moduleName + ": cannot create an interpreter");
    m_State->self = m_State;
    lua_atpanic(m_State->L, Panic);
    // Coroutines take over the hook of the thread that creates them, so setting it before any
    // script runs covers them too.
    lua_sethook(m_State->L, CountHook, LUA_MASKCOUNT, HOOK_EVERY);
    // A constructor that throws gets no destructor call, so the interpreter has to be closed by
    // hand here.
    try {
        StackGuard guard(m_State->L);
        OpenSafeLibraries(m_State->L);
    } catch (...) {
        lua_close(m_State->L);
        m_State->L = nullptr;
        throw;
    }
}

LuaRuntime::~LuaRuntime() {
    // Finalizers a script set run here: give them a budget of their own.
    BudgetScope budget(*m_State);
    try {
        lua_close(m_State->L);
    } catch (const std::exception& e) {
        Log::Error("Lua module " + m_State->moduleName + ": closing the interpreter: " + e.what());
    }
    // Functions, coroutines and instances that can still lock the state see from this that no
    // interpreter is left.
    m_State->L = nullptr;
}

void LuaRuntime::SetFunction(const std::string& dottedPath, LuaHostFunction fn) {
    BindFunction(dottedPath, std::move(fn), false);
}

void LuaRuntime::SetMethod(const std::string& dottedPath, LuaHostFunction fn) {
    BindFunction(dottedPath, std::move(fn), true);
}

void LuaRuntime::SetAsyncMethod(const std::string& dottedPath, LuaAsyncHostFunction fn) {
    // BindFunction picks the asynchronous path by whether async holds a function, so an empty one
    // would be bound as a plain call.
    if (!fn) throw std::invalid_argument("Lua binding \"" + dottedPath + "\": no function");
    BindFunction(dottedPath, {}, true, std::move(fn));
}

void LuaRuntime::BindFunction(const std::string& dottedPath, LuaHostFunction fn, bool method,
                              LuaAsyncHostFunction async) {
    lua_State* L = m_State->L;
    StackGuard guard(L);
    const std::string key = PushContainer(L, dottedPath);
    // Read before async is moved into the box, after which it could no longer be relied on.
    const bool isAsync = static_cast<bool>(async);
    m_State->functions.push_back(
        std::make_unique<HostFunctionBox>(HostFunctionBox{dottedPath, std::move(fn), method, std::move(async)}));
    lua_pushlstring(L, key.data(), key.size());
    lua_pushlightuserdata(L, m_State->functions.back().get());
    lua_pushcclosure(L, isAsync ? CallAsyncHostFunction : CallHostFunction, 1);
    // The raw write goes past the __newindex that SetProperty may have put on this table.
    lua_rawset(L, -3);
}

void LuaRuntime::SetProperty(const std::string& dottedPath, std::function<LuaValue()> get,
                             std::function<void(const LuaValue&)> set) {
    lua_State* L = m_State->L;
    StackGuard guard(L);
    const std::string key = PushContainer(L, dottedPath);
    // For "a.b.c" the key is "c", and 5 - 1 - 1 = 3 characters leave "a.b"; a name without a dot
    // gives the empty path, which stands for the globals.
    const std::string containerPath =
        key.size() == dottedPath.size() ? std::string() : dottedPath.substr(0, dottedPath.size() - key.size() - 1);
    auto& table = m_State->propertyTables[containerPath];
    // The first property of a container builds its metatable; later ones only join the map that
    // the two closures already read.
    if (!table) {
        table = std::make_unique<PropertyTable>();
        table->path = containerPath.empty() ? "_G" : containerPath;
        lua_newtable(L);
        lua_pushlightuserdata(L, table.get());
        lua_pushcclosure(L, PropertyIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushlightuserdata(L, table.get());
        lua_pushcclosure(L, PropertyNewIndex, 1);
        lua_setfield(L, -2, "__newindex");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_setmetatable(L, -2);
    }
    table->properties[key] = PropertyBox{std::move(get), std::move(set)};
    // A raw field of that name would hide the property from the metatable.
    lua_pushlstring(L, key.data(), key.size());
    lua_pushnil(L);
    lua_rawset(L, -3);
}

void LuaRuntime::Load(LuaModuleArchive archive) {
    LuaState& s = *m_State;
    lua_State* L = s.L;
    // Stored before the entry file runs, because that file may call require at once.
    s.archive = std::move(archive);
    StackGuard guard(L);
    const std::string* entry = s.archive.Find(LuaModuleArchive::ENTRY);
    if (entry == nullptr) throw std::runtime_error("Lua module " + s.moduleName + " has no entry file");
    // The "@" makes Lua treat the name as a file name, so messages begin with main.lua and the
    // line.
    const std::string chunkName = std::string("@") + LuaModuleArchive::ENTRY;
    if (luaL_loadbufferx(L, entry->data(), entry->size(), chunkName.c_str(), "t") != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + ErrorText(s, L, LUA_ERRSYNTAX));
    }
    // Run by hand rather than through CallPushed: the result is a table, which stays in Lua.
    const int base = lua_gettop(L) - 1;
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base + 1);
    BudgetScope budget(s);
    const int status = lua_pcall(L, 0, 1, base + 1);
    if (status != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + LuaModuleArchive::ENTRY + ": " + ErrorText(s, L, status));
    }
    if (!lua_istable(L, -1)) {
        throw std::runtime_error("Lua module " + s.moduleName + ": " + LuaModuleArchive::ENTRY +
                                 " must return a table of classes by full name, it returned a " + luaL_typename(L, -1) +
                                 " value");
    }
    // The previous class table is let go only when the new one is there, so a load that fails
    // before this keeps the old reference.
    if (s.classesRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, s.classesRef);
    s.classesRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

std::vector<std::string> LuaRuntime::ClassNames() const {
    LuaState& s = *m_State;
    StackGuard guard(s.L);
    PushClasses(s);
    std::vector<std::string> names;
    lua_pushnil(s.L);
    while (lua_next(s.L, -2) != 0) {
        // Testing the type first keeps lua_tostring off number keys, which it would convert in
        // place and so break the walk. Entries that are not a table under a string name are left
        // out.
        if (lua_type(s.L, -2) == LUA_TSTRING && lua_istable(s.L, -1)) names.emplace_back(lua_tostring(s.L, -2));
        lua_pop(s.L, 1);
    }
    return names;
}

std::vector<std::string> LuaRuntime::StaticMethods(const std::string& className) const {
    LuaState& s = *m_State;
    StackGuard guard(s.L);
    PushClass(s, className);
    std::vector<std::string> names;
    lua_pushnil(s.L);
    while (lua_next(s.L, -2) != 0) {
        // Lists only functions stored in the class table itself, the same set that CallStatic
        // finds with its raw lookup; inherited ones do not show.
        if (lua_type(s.L, -2) == LUA_TSTRING && lua_isfunction(s.L, -1)) names.emplace_back(lua_tostring(s.L, -2));
        lua_pop(s.L, 1);
    }
    return names;
}

LuaValues LuaRuntime::CallStatic(const std::string& className, const std::string& method, const LuaValues& args) {
    LuaState& s = *m_State;
    // When a script has called the host and the host calls back, the call runs on that script's
    // own thread, which may be a coroutine; otherwise on the main thread.
    lua_State* L = s.depth > 0 && s.current != nullptr ? s.current : s.L;
    StackGuard guard(L);
    PushClasses(s);
    // The class table was pushed on the main stack. Moving it also takes it off there, so the one
    // guard on L is enough.
    if (L != s.L) lua_xmove(s.L, L, 1);
    lua_pushlstring(L, className.data(), className.size());
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) throw std::runtime_error("hot-code module " + s.moduleName + " has no class " + className);
    lua_pushlstring(L, method.data(), method.size());
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        throw std::runtime_error("hot-code class " + className + " has no public static method " + method);
    }
    return CallPushed(s, L, args, className + "." + method);
}

std::shared_ptr<void> LuaRuntime::NewInstance(const std::string& className) {
    LuaState& s = *m_State;
    lua_State* L = s.L;
    StackGuard guard(L);
    PushClass(s, className);
    lua_getfield(L, -1, "new");
    if (lua_isfunction(L, -1)) {
        const int base = lua_gettop(L) - 1;
        lua_pushcfunction(L, MessageHandler);
        lua_insert(L, base + 1);
        // Base is the slot of the class table, so the constructor gets the class as its argument,
        // as Class:new() would pass it.
        lua_pushvalue(L, base);
        BudgetScope budget(s);
        const int status = lua_pcall(L, 1, 1, base + 1);
        if (status != LUA_OK) {
            throw LuaError("Lua module " + s.moduleName + ": " + className + ".new: " + ErrorText(s, L, status));
        }
    } else {
        lua_pop(L, 1);
        // Without a constructor the instance is an empty table whose metatable's __index is the
        // class, so methods are found there and fields stay its own.
        lua_newtable(L);
        lua_newtable(L);
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    auto instance = std::make_shared<InstanceRef>();
    instance->state = m_State;
    instance->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return instance;
}

std::shared_ptr<LuaCoroutine> LuaRuntime::NewCoroutine(const LuaFunctionPtr& fn) {
    if (!fn) throw std::invalid_argument("Lua module " + m_State->moduleName + ": no function for a coroutine");
    lua_State* L = m_State->L;
    StackGuard guard(L);
    lua_State* co = lua_newthread(L);
    // The function waits on the new thread's own stack, where the first lua_resume expects it
    // below the arguments.
    LuaFunctionAccess::Push(co, *fn);
    // The reference keeps the thread from being collected; luaL_ref also takes it off the main
    // stack.
    return std::make_shared<LuaCoroutine>(m_State, luaL_ref(L, LUA_REGISTRYINDEX));
}

const std::string& LuaRuntime::ModuleName() const { return m_State->moduleName; }

size_t LuaRuntime::MemoryInUse() const { return m_State->inUse; }

LuaFunction::LuaFunction(std::weak_ptr<LuaState> state, int ref) : m_State(std::move(state)), m_Ref(ref) {}

LuaFunction::~LuaFunction() {
    // Once the interpreter has closed, its registry is gone and there is no slot to free.
    if (auto s = m_State.lock(); s && s->L != nullptr) luaL_unref(s->L, LUA_REGISTRYINDEX, m_Ref);
}

LuaValues LuaFunction::Call(const LuaValues& args) const {
    auto s = m_State.lock();
    if (!s || s->L == nullptr) throw LuaError("a Lua function was called after its module was unloaded");
    lua_State* L = s->depth > 0 && s->current != nullptr ? s->current : s->L;
    // The registry is common to the interpreter's threads, so the reference works on whichever
    // stack was chosen.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    return CallPushed(*s, L, args, "function");
}

LuaCoroutine::LuaCoroutine(std::weak_ptr<LuaState> state, int ref) : m_State(std::move(state)), m_Ref(ref) {}

LuaCoroutine::~LuaCoroutine() {
    if (auto s = m_State.lock(); s && s->L != nullptr) luaL_unref(s->L, LUA_REGISTRYINDEX, m_Ref);
}

LuaCoroutine::Step LuaCoroutine::Resume(const LuaValues& args) {
    auto s = m_State.lock();
    if (!s || s->L == nullptr) throw LuaError("a Lua routine was resumed after its module was unloaded");
    if (m_Finished) throw LuaError("Lua module " + s->moduleName + ": a finished routine was resumed");
    lua_State* L = s->L;
    StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    lua_State* co = lua_tothread(L, -1);
    luaL_checkstack(co, static_cast<int>(args.size()) + 4, "too many arguments");
    // On the first resume these become the function's parameters, later the results of the yield
    // it waits in.
    for (const LuaValue& arg : args) Push(co, arg);
    BudgetScope budget(*s);
    int results = 0;
    const int status = lua_resume(co, L, static_cast<int>(args.size()), &results);
    if (status != LUA_OK && status != LUA_YIELD) {
        m_Finished = true;
        const char* msg = lua_tostring(co, -1);
        // A failed coroutine keeps its stack, so the traceback is taken from it afterwards and put
        // on the main stack. The text is copied before lua_resetthread below clears the coroutine.
        luaL_traceback(L, co, msg != nullptr ? msg : "error without a message", 0);
        std::string text = status == LUA_ERRMEM && s->memoryRefused
                               ? "memory cap of " + std::to_string(s->limits.memoryBytes) + " bytes exceeded"
                               : Bounded(lua_tostring(L, -1));
        lua_resetthread(co);
        throw LuaError("Lua module " + s->moduleName + ": routine: " + text);
    }
    Step step;
    step.finished = status == LUA_OK;
    // Set before the values are read, so a routine that ended with a refused result still counts
    // as finished.
    m_Finished = step.finished;
    const int top = lua_gettop(co);
    try {
        // The values are the topmost ones: with a height of 5 and 2 results, reading starts at 4.
        step.values = ReadValues(co, top - results + 1, results, step.finished ? "result" : "yielded value");
    } catch (const TableRefused& e) {
        // Drops the refused values, so a routine that only yielded can still be resumed after this
        // error.
        lua_settop(co, top - results);
        throw LuaError("Lua module " + s->moduleName + ": routine: " + e.what());
    }
    // Lua wants yielded values removed before the next resume pushes its arguments.
    lua_pop(co, results);
    return step;
}

} // namespace engine
