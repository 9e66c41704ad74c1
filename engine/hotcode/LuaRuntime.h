// One sandboxed Lua 5.4 interpreter running an interpreted game-logic module. The sandbox holds the
// language's safe libraries (base without file loading, string without dump, table, math, utf8,
// coroutine) plus what the host binds: functions and properties under dotted names ("Utils.OnUpdate").
// Nothing reaches files, processes or native code; chunks load as source text only; `require`
// resolves inside the module archive. Every call from the host runs under an instruction budget,
// the whole interpreter under a memory cap, and what the host holds for the script under a cap of
// its own (LuaHostMemory); exceeding any ends that call with an error.
// Thread rule: main thread only. Lifetime: functions handed out (LuaFunction) outlive the runtime
// safely: once it is gone, calling one throws.
#pragma once

#include "engine/hotcode/LuaModuleArchive.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

struct LuaLimits {
    // Bytes the interpreter may hold at once.
    size_t memoryBytes = 64u << 20;
    // Virtual-machine instructions one call from the host may run, nested calls included.
    uint64_t instructionsPerCall = 200'000'000;
    // Bytes the host may hold for the script at once: what its calls carry across and the host
    // objects it reaches (LuaHostMemory).
    size_t hostMemoryBytes = 64u << 20;
};

class LuaFunction;
using LuaFunctionPtr = std::shared_ptr<LuaFunction>;
struct LuaTable;
using LuaTablePtr = std::shared_ptr<const LuaTable>;
class LuaHostObject;
using LuaObjectPtr = std::shared_ptr<LuaHostObject>;
// Values crossing the boundary: nil, boolean, integer, number, string, a Lua function, a host
// object's handle, and a table, copied each time it crosses. A table from a script (an argument,
// a result, a yielded value) is read with its names as fields and its positions 1..n as items, at
// most 8 tables deep and 4096 values over one call's tables; other keys, deeper nesting (a cycle
// included) and more values are refused with an error naming the argument. A table assigned to a
// host object's property stays flat (see LuaHostObject).
using LuaValue =
    std::variant<std::monostate, bool, int64_t, double, std::string, LuaFunctionPtr, LuaTablePtr, LuaObjectPtr>;
using LuaValues = std::vector<LuaValue>;

class LuaHostMemory;

// What a handle answers by name, as the binding table lists it: methods called with method syntax
// (handle:Name(...)) and fields read (and perhaps assigned) by name.
struct LuaMembers {
    std::vector<std::string> methods;
    std::vector<std::string> fields;
};

// What a host object holds for the script, as the account of host memory counts it: an estimate
// of its bytes (names, texts, fields), and a flag that reads false, or expires, once it is gone.
struct LuaFootprint {
    const void* identity = nullptr;
    std::weak_ptr<const bool> alive;
    size_t bytes = 0;
};

// A host object as a script holds it: a handle (a userdata) whose members the object answers by
// name. Handles are weak: once the object is gone, Identity() is null, every member reads as nil
// and "handle.alive" is false. Two handles of one object compare equal. An exception thrown here
// becomes a Lua error at the script's call site. Every object a script reaches counts against the
// host memory cap (LuaHostMemory) by its Footprint while it lives, so a new kind of object says
// what it holds; one the host keeps anyway (an asset, a cache's record) holds nothing.
class LuaHostObject {
public:
    virtual ~LuaHostObject() = default;
    // The object's own estimate, taken again after each assignment or method call of the script.
    virtual LuaFootprint Footprint() const = 0;
    // Counts the object when a script first reaches it: its footprint, and for a scene object made
    // for the script those of its whole tree.
    virtual void Account(LuaHostMemory& memory, bool madeForScript) const;
    // A binding that made the object for the script marks its handle (a new object, a component
    // added, a copy): the account counts all it owns, and a call that ends past the cap destroys
    // it again. Read once, as the handle crosses.
    void MarkMadeForScript() { m_MadeForScript = true; }
    bool TakeMadeForScript() { return std::exchange(m_MadeForScript, false); }

    virtual std::string TypeName() const = 0;
    // The object itself, or null once it is gone.
    virtual const void* Identity() const = 0;
    virtual bool HasMethod(const std::string& name) const = 0;
    // Every method and field this kind of handle answers ("alive" is every handle's own), so the
    // binding table can be held to what scripts really meet.
    virtual LuaMembers Members() const = 0;
    // Called with method syntax (handle:Name(...)); args exclude the handle.
    virtual LuaValues Call(const std::string& method, const LuaValues& args) = 0;
    // Throws for a name that is neither a method nor a property.
    virtual LuaValue Get(const std::string& name) const = 0;
    // A table assigned by the script arrives as a LuaTable of its string-keyed scalar fields.
    virtual void Set(const std::string& name, const LuaValue& value) = 0;

private:
    bool m_MadeForScript = false;
};

struct LuaTable {
    std::vector<std::pair<std::string, LuaValue>> fields;
    // The array part, from index 1.
    std::vector<LuaValue> items;
};
using LuaHostFunction = std::function<LuaValues(const LuaValues& args)>;
class LuaPending;
using LuaPendingPtr = std::shared_ptr<LuaPending>;
using LuaAsyncHostFunction = std::function<LuaPendingPtr(const LuaValues& args)>;

// A Lua error, a budget or cap exceeded: the message carries the Lua trace where there is one.
class LuaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name the host bound, and how: what the binding table's rows are checked against.
struct LuaBoundName {
    enum class Kind { Function, Method, Waiting, Property, ReadOnly };
    std::string name;
    Kind kind = Kind::Function;
};

struct LuaState;
class LuaCoroutine;

class LuaRuntime {
public:
    explicit LuaRuntime(std::string moduleName, LuaLimits limits = {});
    ~LuaRuntime();
    LuaRuntime(const LuaRuntime&) = delete;
    LuaRuntime& operator=(const LuaRuntime&) = delete;

    // A host function under a dotted name; the tables on the way are created. An exception it
    // throws becomes a Lua error at the call site.
    void SetFunction(const std::string& dottedPath, LuaHostFunction fn);
    // The same, called with method syntax on its table ("Bridge.Ianstance:Call(x)"): the table
    // the call passes first is dropped, and a call without it works as well.
    void SetMethod(const std::string& dottedPath, LuaHostFunction fn);
    // A host function whose arguments arrive as the texts the interpreter's tostring makes of them
    // (metamethods included; all of them together cut at MAX_TEXT_ARGUMENTS bytes, the rest empty),
    // so any value can be passed: for logging, where a value is shown rather than used.
    void SetTextFunction(const std::string& dottedPath, LuaHostFunction fn);
    static constexpr size_t MAX_TEXT_ARGUMENTS = 4096;
    // An asynchronous host function (LuaPending.h), with method syntax like SetMethod: the call
    // yields the calling Lua coroutine until the outcome is settled, then returns its values or
    // raises its error. Called where no coroutine can yield (a hook, the start-up), it raises.
    void SetAsyncMethod(const std::string& dottedPath, LuaAsyncHostFunction fn);
    // A property: reading the name calls get, assigning it calls set (absent set: read-only).
    void SetProperty(const std::string& dottedPath, std::function<LuaValue()> get,
                     std::function<void(const LuaValue&)> set = {});
    // A binding written in Lua, for what only makes sense inside the interpreter (a deep copy of a
    // script's table, a table that makes its inner tables): source is a chunk of text that returns
    // the function, run once here in the sandbox, under a budget of its own. What it uses of the
    // libraries it takes as locals when it runs, so a script that replaces a global changes nothing.
    void SetScript(const std::string& dottedPath, const std::string& source);
    // Every name bound so far, sorted (a name bound twice appears once, as last bound).
    std::vector<LuaBoundName> BoundNames() const;

    // Runs the archive's entry file, which returns the table of classes by full name. Throws
    // LuaError for a script error and std::runtime_error for a return value of the wrong shape.
    void Load(LuaModuleArchive archive);

    std::vector<std::string> ClassNames() const;
    // The class's function-valued fields: its public static methods.
    std::vector<std::string> StaticMethods(const std::string& className) const;
    LuaValues CallStatic(const std::string& className, const std::string& method, const LuaValues& args = {});
    // A new instance: the class's `new` when it has one, else an empty object whose missing
    // fields read from the class. The handle keeps the instance alive.
    std::shared_ptr<void> NewInstance(const std::string& className);

    // A coroutine running the function; each Resume runs it to its next yield under a fresh
    // instruction budget, which is how the host drives a script's routine frame by frame.
    std::shared_ptr<LuaCoroutine> NewCoroutine(const LuaFunctionPtr& fn);

    const std::string& ModuleName() const;
    size_t MemoryInUse() const;
    // What the host holds for the script now (LuaHostMemory::InUse).
    size_t HostMemoryInUse() const;

private:
    void BindFunction(const std::string& dottedPath, LuaHostFunction fn, bool method, LuaAsyncHostFunction async = {},
                      bool textArguments = false);

    std::shared_ptr<LuaState> m_State;
};

class LuaFunction {
public:
    LuaFunction(std::weak_ptr<LuaState> state, int ref);
    ~LuaFunction();
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;

    // Throws LuaError for an error inside, and when the runtime is gone.
    LuaValues Call(const LuaValues& args = {}) const;

private:
    friend struct LuaFunctionAccess;
    std::weak_ptr<LuaState> m_State;
    int m_Ref;
};

class LuaCoroutine {
public:
    struct Step {
        bool finished = false;
        // What the coroutine yielded, or returned when it finished.
        LuaValues values;
    };

    LuaCoroutine(std::weak_ptr<LuaState> state, int ref);
    ~LuaCoroutine();
    LuaCoroutine(const LuaCoroutine&) = delete;
    LuaCoroutine& operator=(const LuaCoroutine&) = delete;

    // Throws LuaError for an error inside (the coroutine is finished then), when the coroutine
    // already finished, and when the runtime is gone.
    Step Resume(const LuaValues& args = {});
    bool Finished() const { return m_Finished; }

private:
    std::weak_ptr<LuaState> m_State;
    int m_Ref;
    bool m_Finished = false;
};

} // namespace engine
