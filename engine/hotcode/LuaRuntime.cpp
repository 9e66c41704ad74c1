/*
 * Drives one Lua interpreter through its C API: creates and closes it, binds host names into its
 * tables, runs the module's entry file and calls into what that returns. The state sits in one
 * shared LuaState; function, instance and coroutine handles hold it weakly beside a registry
 * reference, and take a null L to mean the interpreter is closed. Load must have succeeded before
 * classes can be listed, called or instantiated, since those lookups start from the table it
 * stores. Protected calls share one pattern: a stack guard, a message handler placed beneath the
 * function, a budget object, then lua_pcall, with a failure turned into a LuaError while its
 * message is still on the stack.
 */
#include "engine/hotcode/LuaRuntime.h"

#include "engine/core/Log.h"
#include "engine/hotcode/LuaHostCalls.h"
#include "engine/hotcode/LuaMarshal.h"
#include "engine/hotcode/LuaObjectHandles.h"
#include "engine/hotcode/LuaSandbox.h"
#include "engine/hotcode/LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <map>

// The interpreter is the C++ build of the library: its errors unwind as exceptions, so a Lua error
// raised while host frames are on the stack still runs their destructors. What a script may do is
// LuaSandbox's; how values cross, LuaMarshal's; host objects, LuaObjectHandles'; bound functions and
// properties, LuaHostCalls'. This file holds the runtime's own operations: loading, finding
// classes and calling into the module.

namespace engine {

namespace {

// Calls the function on top of the stack with the arguments, under the message handler.
LuaValues CallPushed(LuaState& s, lua_State* L, const LuaValues& args, const std::string& what) {
    // The slot just below the function. With the function at index 5, base is 4: the handler goes
    // in at 5, the function moves to 6, and the results later start at 6, which is base + 2.
    const int base = lua_gettop(L) - 1;
    // The function goes too: every call leaves the stack as it found it.
    LuaStackGuard guard(L, base);
    // The results' copies count against the host memory cap while they cross.
    LuaHostMemory::Call crossing(s.hostMemory);
    // Lua does not grow its stack on a push, so room is reserved first: one slot per argument,
    // plus a few for the handler and working values.
    luaL_checkstack(L, static_cast<int>(args.size()) + 4, "too many arguments");
    lua_pushcfunction(L, LuaMessageHandler);
    // The handler has to lie below the function, because lua_pcall removes the function and its
    // arguments and its handler index must stay valid.
    lua_insert(L, base + 1);
    for (const LuaValue& arg : args) LuaMarshal::Push(L, arg);
    // Lives until the return, so reading the results falls within its scope too.
    LuaSandbox::CallBudget budget(s);
    const int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, base + 1);
    if (status != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + what + ": " + LuaErrorText(s, L, status));
    }
    try {
        // LUA_MULTRET leaves however many results there were, so the count comes from the stack:
        // with base 4 and a top of 7, 7 - 5 gives two results, at 6 and 7.
        return LuaMarshal::ReadValues(L, base + 2, lua_gettop(L) - (base + 1), "result");
    } catch (const LuaTableRefused& e) {
        // A result table the marshaller refuses reaches the caller as a LuaError naming the module
        // and the call, like an error raised by the script.
        throw LuaError("Lua module " + s.moduleName + ": " + what + ": " + e.what());
    }
}

// Pushes onto the main stack, s.L, whichever coroutine is running; a caller working on another
// stack has to move the table across. When it throws, nothing has been pushed.
void PushClasses(LuaState& s) {
    if (s.classesRef == LUA_NOREF) throw std::runtime_error("Lua module " + s.moduleName + " is not loaded");
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, s.classesRef);
}

// Leaves just the class table on s.L. On a throw the values pushed so far remain, so callers hold
// a LuaStackGuard. The raw lookup runs no metamethod, so no script code runs outside a protected
// call here.
void PushClass(LuaState& s, const std::string& className) {
    PushClasses(s);
    lua_pushlstring(s.L, className.data(), className.size());
    lua_rawget(s.L, -2);
    if (!lua_istable(s.L, -1)) {
        throw std::runtime_error("hot-code module " + s.moduleName + " has no class " + className);
    }
    lua_remove(s.L, -2);
}

// What NewInstance's opaque handle points to. The weak pointer keeps a handle from holding the
// interpreter's state alive, and the null check covers a state that outlasts its closed
// interpreter, where there is no registry left to release from.
struct InstanceRef {
    std::weak_ptr<LuaState> state;
    int ref = LUA_NOREF;
    ~InstanceRef() {
        if (auto s = state.lock(); s && s->L != nullptr) luaL_unref(s->L, LUA_REGISTRYINDEX, ref);
    }
};

} // namespace

LuaRuntime::LuaRuntime(std::string moduleName, LuaLimits limits) : m_State(std::make_shared<LuaState>()) {
    m_State->moduleName = std::move(moduleName);
    m_State->limits = limits;
    m_State->hostMemory.SetCap(limits.hostMemoryBytes);
    m_State->L = LuaSandbox::NewInterpreter(*m_State);
    if (m_State->L == nullptr) throw LuaError("Lua module " + m_State->moduleName + ": cannot create an interpreter");
    m_State->self = m_State;
    // A constructor that throws never gets its destructor run, so the interpreter has to be closed
    // here or it would leak.
    try {
        LuaStackGuard guard(m_State->L);
        LuaSandbox::OpenLibraries(m_State->L);
        LuaObjectHandles::Open(m_State->L);
    } catch (...) {
        lua_close(m_State->L);
        m_State->L = nullptr;
        throw;
    }
}

LuaRuntime::~LuaRuntime() {
    // Finalizers a script set run here: give them a budget of their own.
    LuaSandbox::CallBudget budget(*m_State);
    // An exception leaving a destructor would terminate the program, so a failure while closing is
    // logged instead.
    try {
        lua_close(m_State->L);
    } catch (const std::exception& e) {
        Log::Error("Lua module " + m_State->moduleName + ": closing the interpreter: " + e.what());
    }
    // Cleared after closing, because anyone still holding the state tests L to learn that the
    // interpreter is gone.
    m_State->L = nullptr;
}

void LuaRuntime::SetFunction(const std::string& dottedPath, LuaHostFunction fn) {
    BindFunction(dottedPath, std::move(fn), false);
}

void LuaRuntime::SetMethod(const std::string& dottedPath, LuaHostFunction fn) {
    BindFunction(dottedPath, std::move(fn), true);
}

void LuaRuntime::SetTextFunction(const std::string& dottedPath, LuaHostFunction fn) {
    BindFunction(dottedPath, std::move(fn), false, {}, true);
}

void LuaRuntime::SetAsyncMethod(const std::string& dottedPath, LuaAsyncHostFunction fn) {
    // Checked here because BindFunction is given an empty plain function for an asynchronous
    // binding, so the box would otherwise have nothing to call.
    if (!fn) throw std::invalid_argument("Lua binding \"" + dottedPath + "\": no function");
    BindFunction(dottedPath, {}, true, std::move(fn));
}

void LuaRuntime::BindFunction(const std::string& dottedPath, LuaHostFunction fn, bool method,
                              LuaAsyncHostFunction async, bool textArguments) {
    lua_State* L = m_State->L;
    LuaStackGuard guard(L);
    const std::string key = LuaHostCalls::PushContainer(L, dottedPath);
    // Lua is handed the box's raw address, so boxes are allocated one by one and keep their place
    // when the vector grows. Binding a name again adds a box and keeps the earlier one, so a
    // function value the script saved before still points at a live box.
    m_State->functions.push_back(std::make_unique<HostFunctionBox>(
        HostFunctionBox{dottedPath, std::move(fn), method, std::move(async), textArguments}));
    lua_pushlstring(L, key.data(), key.size());
    LuaHostCalls::PushFunction(L, m_State->functions.back().get());
    // A raw write, so a metatable that SetProperty put on the same container is not consulted.
    lua_rawset(L, -3);
}

void LuaRuntime::SetProperty(const std::string& dottedPath, std::function<LuaValue()> get,
                             std::function<void(const LuaValue&)> set) {
    lua_State* L = m_State->L;
    LuaStackGuard guard(L);
    const std::string key = LuaHostCalls::PushContainer(L, dottedPath);
    // Strips the last name and its dot: "Utils.OnUpdate" has 14 characters and its key 8, so the
    // first 14 - 8 - 1 = 5 remain, "Utils". A name without a dot equals its key and gives the
    // empty path, which stands for the globals.
    const std::string containerPath =
        key.size() == dottedPath.size() ? std::string() : dottedPath.substr(0, dottedPath.size() - key.size() - 1);
    // Properties of one container share one PropertyTable. Its metatable is installed with the
    // first of them; later ones just add an entry to the map.
    auto& table = m_State->propertyTables[containerPath];
    if (!table) {
        table = std::make_unique<PropertyTable>();
        table->path = containerPath.empty() ? "_G" : containerPath;
        LuaHostCalls::SetPropertyMetatable(L, table.get());
    }
    table->properties[key] = PropertyBox{std::move(get), std::move(set)};
    // A raw field of that name would hide the property from the metatable.
    lua_pushlstring(L, key.data(), key.size());
    // Assigning nil is how Lua removes a field.
    lua_pushnil(L);
    lua_rawset(L, -3);
}

void LuaRuntime::SetScript(const std::string& dottedPath, const std::string& source) {
    LuaState& s = *m_State;
    lua_State* L = s.L;
    LuaStackGuard guard(L);
    const std::string key = LuaHostCalls::PushContainer(L, dottedPath);
    const int container = lua_gettop(L);
    // Its errors name the binding, as a host function's do.
    const std::string chunkName = "=" + dottedPath;
    // Mode "t" refuses precompiled chunks. The "=" in front of the chunk name makes Lua show the
    // rest as it stands in messages.
    if (luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
        throw LuaError("Lua binding " + dottedPath + ": " + LuaErrorText(s, L, LUA_ERRSYNTAX));
    }
    lua_pushcfunction(L, LuaMessageHandler);
    // Beneath the chunk and directly above the container, whose absolute index therefore stays
    // valid through the call and for the final write.
    lua_insert(L, container + 1);
    LuaSandbox::CallBudget budget(s);
    if (const int status = lua_pcall(L, 0, 1, container + 1); status != LUA_OK) {
        throw LuaError("Lua binding " + dottedPath + ": " + LuaErrorText(s, L, status));
    }
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, container);
    // Removed before it is added, so running a script again for the same path does not list it
    // twice.
    std::erase(s.scripts, dottedPath);
    s.scripts.push_back(dottedPath);
}

std::vector<LuaBoundName> LuaRuntime::BoundNames() const {
    const LuaState& s = *m_State;
    std::map<std::string, LuaBoundName::Kind> kinds;
    for (const auto& box : s.functions) {
        // async is tested first because SetAsyncMethod also sets the method flag; the other order
        // would report a waiting call as a plain method. Boxes are in binding order, so of two
        // functions under one name the later sets the kind.
        kinds[box->name] = box->async    ? LuaBoundName::Kind::Waiting
                           : box->method ? LuaBoundName::Kind::Method
                                         : LuaBoundName::Kind::Function;
    }
    for (const std::string& name : s.scripts) kinds[name] = LuaBoundName::Kind::Function;
    for (const auto& [container, table] : s.propertyTables) {
        for (const auto& [key, box] : table->properties) {
            kinds[container.empty() ? key : container + "." + key] =
                box.set ? LuaBoundName::Kind::Property : LuaBoundName::Kind::ReadOnly;
        }
    }
    std::vector<LuaBoundName> names;
    for (const auto& [name, kind] : kinds) names.push_back({name, kind});
    return names;
}

void LuaRuntime::Load(LuaModuleArchive archive) {
    LuaState& s = *m_State;
    lua_State* L = s.L;
    // Stored before the entry file runs, since a require inside that file resolves against this
    // archive.
    s.archive = std::move(archive);
    LuaStackGuard guard(L);
    const std::string* entry = s.archive.Find(LuaModuleArchive::ENTRY);
    if (entry == nullptr) throw std::runtime_error("Lua module " + s.moduleName + " has no entry file");
    const std::string chunkName = std::string("@") + LuaModuleArchive::ENTRY;
    if (luaL_loadbufferx(L, entry->data(), entry->size(), chunkName.c_str(), "t") != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + LuaErrorText(s, L, LUA_ERRSYNTAX));
    }
    // Run by hand rather than through CallPushed: the result is a table, which stays in Lua.
    const int base = lua_gettop(L) - 1;
    lua_pushcfunction(L, LuaMessageHandler);
    // Same layout as in CallPushed, except that exactly one result is asked for; an entry file
    // returning nothing yields nil and fails the table check below.
    lua_insert(L, base + 1);
    LuaSandbox::CallBudget budget(s);
    const int status = lua_pcall(L, 0, 1, base + 1);
    if (status != LUA_OK) {
        throw LuaError("Lua module " + s.moduleName + ": " + LuaModuleArchive::ENTRY + ": " +
                       LuaErrorText(s, L, status));
    }
    if (!lua_istable(L, -1)) {
        throw std::runtime_error("Lua module " + s.moduleName + ": " + LuaModuleArchive::ENTRY +
                                 " must return a table of classes by full name, it returned a " + luaL_typename(L, -1) +
                                 " value");
    }
    // Reached after the new table has passed its check, so a load that throws leaves an earlier
    // classes table referenced.
    if (s.classesRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, s.classesRef);
    // Takes the table off the stack and keeps it from being collected; the number is what
    // PushClasses looks up.
    s.classesRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

std::vector<std::string> LuaRuntime::ClassNames() const {
    LuaState& s = *m_State;
    LuaStackGuard guard(s.L);
    PushClasses(s);
    std::vector<std::string> names;
    lua_pushnil(s.L);
    while (lua_next(s.L, -2) != 0) {
        // The key's type is tested before lua_tostring, which would turn a numeric key into a
        // string in place and confuse the next lua_next. Entries that are not tables are skipped,
        // and the order of the names is unspecified.
        if (lua_type(s.L, -2) == LUA_TSTRING && lua_istable(s.L, -1)) names.emplace_back(lua_tostring(s.L, -2));
        // Drops the value and leaves the key, from which lua_next continues.
        lua_pop(s.L, 1);
    }
    return names;
}

std::vector<std::string> LuaRuntime::StaticMethods(const std::string& className) const {
    LuaState& s = *m_State;
    LuaStackGuard guard(s.L);
    PushClass(s, className);
    std::vector<std::string> names;
    lua_pushnil(s.L);
    while (lua_next(s.L, -2) != 0) {
        // The walk sees the class table's own fields, not ones inherited through a metatable.
        // CallStatic's raw lookup follows the same rule, so the names listed here are ones it can
        // find.
        if (lua_type(s.L, -2) == LUA_TSTRING && lua_isfunction(s.L, -1)) names.emplace_back(lua_tostring(s.L, -2));
        lua_pop(s.L, 1);
    }
    return names;
}

LuaValues LuaRuntime::CallStatic(const std::string& className, const std::string& method, const LuaValues& args) {
    LuaState& s = *m_State;
    // When the host is called from a running script, the nested call goes on the current
    // coroutine's stack; otherwise on the main one.
    lua_State* L = s.depth > 0 && s.current != nullptr ? s.current : s.L;
    LuaStackGuard guard(L);
    PushClasses(s);
    // The guard covers L alone, so the move also restores the main stack to its earlier height.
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
    LuaStackGuard guard(L);
    PushClass(s, className);
    // Not a raw lookup: a `new` inherited through the class's metatable counts as well.
    lua_getfield(L, -1, "new");
    if (lua_isfunction(L, -1)) {
        const int base = lua_gettop(L) - 1;
        lua_pushcfunction(L, LuaMessageHandler);
        lua_insert(L, base + 1);
        // base is the class's own index, so `new` receives the class as its single argument, as
        // Class:new() would pass it.
        lua_pushvalue(L, base);
        LuaSandbox::CallBudget budget(s);
        const int status = lua_pcall(L, 1, 1, base + 1);
        if (status != LUA_OK) {
            throw LuaError("Lua module " + s.moduleName + ": " + className + ".new: " + LuaErrorText(s, L, status));
        }
    } else {
        lua_pop(L, 1);
        // The first table is the instance and the second its metatable; the class then lies at -3
        // and becomes __index, which is how missing fields reach it.
        lua_newtable(L);
        lua_newtable(L);
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    auto instance = std::make_shared<InstanceRef>();
    instance->state = m_State;
    // The handle exists before the reference is taken, so a failed allocation leaves no reference
    // behind. A `new` that returned nothing leaves nil here, giving LUA_REFNIL, which luaL_unref
    // ignores.
    instance->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return instance;
}

std::shared_ptr<LuaCoroutine> LuaRuntime::NewCoroutine(const LuaFunctionPtr& fn) {
    if (!fn) throw std::invalid_argument("Lua module " + m_State->moduleName + ": no function for a coroutine");
    lua_State* L = m_State->L;
    LuaStackGuard guard(L);
    lua_State* co = lua_newthread(L);
    // The function goes on the new thread's own stack, where the first lua_resume expects it. The
    // registry reference then keeps the thread from being collected between resumes.
    LuaFunctionAccess::Push(co, *fn);
    return std::make_shared<LuaCoroutine>(m_State, luaL_ref(L, LUA_REGISTRYINDEX));
}

const std::string& LuaRuntime::ModuleName() const { return m_State->moduleName; }

size_t LuaRuntime::MemoryInUse() const { return m_State->inUse; }

size_t LuaRuntime::HostMemoryInUse() const { return m_State->hostMemory.InUse(); }

LuaFunction::LuaFunction(std::weak_ptr<LuaState> state, int ref) : m_State(std::move(state)), m_Ref(ref) {}

LuaFunction::~LuaFunction() {
    if (auto s = m_State.lock(); s && s->L != nullptr) luaL_unref(s->L, LUA_REGISTRYINDEX, m_Ref);
}

LuaValues LuaFunction::Call(const LuaValues& args) const {
    auto s = m_State.lock();
    // The locked pointer holds the state for the whole call, even if its other owners let go
    // meanwhile.
    if (!s || s->L == nullptr) throw LuaError("a Lua function was called after its module was unloaded");
    lua_State* L = s->depth > 0 && s->current != nullptr ? s->current : s->L;
    // No guard is needed here, since CallPushed removes the function along with everything above
    // it.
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
    LuaStackGuard guard(L);
    LuaHostMemory::Call crossing(s->hostMemory);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    lua_State* co = lua_tothread(L, -1);
    luaL_checkstack(co, static_cast<int>(args.size()) + 4, "too many arguments");
    // On the first resume these become the function's parameters; on later ones, the values its
    // pending yield returns.
    for (const LuaValue& arg : args) LuaMarshal::Push(co, arg);
    LuaSandbox::CallBudget budget(*s);
    int results = 0;
    const int status = lua_resume(co, L, static_cast<int>(args.size()), &results);
    if (status != LUA_OK && status != LUA_YIELD) {
        m_Finished = true;
        const char* msg = lua_tostring(co, -1);
        // A failed coroutine keeps its frames, so its trace can still be read; the text is built
        // on L. lua_tostring gives null for an error value that is neither string nor number,
        // hence the substitute message.
        luaL_traceback(L, co, msg != nullptr ? msg : "error without a message", 0);
        std::string text = status == LUA_ERRMEM && s->memoryRefused
                               ? "memory cap of " + std::to_string(s->limits.memoryBytes) + " bytes exceeded"
                               : BoundedLuaText(lua_tostring(L, -1));
        // Comes after the trace and the copied text, because resetting clears the coroutine's
        // stack, and the message with it.
        lua_resetthread(co);
        throw LuaError("Lua module " + s->moduleName + ": routine: " + text);
    }
    Step step;
    step.finished = status == LUA_OK;
    m_Finished = step.finished;
    const int top = lua_gettop(co);
    try {
        // The values sit at the top of the coroutine's stack: with a top of 5 and 2 results they
        // are at 4 and 5, so reading starts at 5 - 2 + 1 = 4.
        step.values =
            LuaMarshal::ReadValues(co, top - results + 1, results, step.finished ? "result" : "yielded value");
    } catch (const LuaTableRefused& e) {
        // After a yield the coroutine can still be resumed, so the refused values are taken off;
        // left there, they would lie under the next resume's arguments.
        lua_settop(co, top - results);
        throw LuaError("Lua module " + s->moduleName + ": routine: " + e.what());
    }
    lua_pop(co, results);
    return step;
}

} // namespace engine
