/*
 * Runs small Lua scripts through LuaRuntime and checks what the host sees of them: calls, errors,
 * properties, limits, coroutines and lifetimes. Most tests build a Fixture, which loads a script
 * as the entry file main.lua, then call its functions by class and method name. Results come back
 * as returned values, as strings the script passes to Host.Record, or as the text of an exception.
 * The fixture's small limits are tied to numbers in the scripts and in the expected messages. The
 * last test goes through LuaBindings and HotCodeRuntime instead, and there the binding must be
 * registered before the archive is loaded.
 */
#include "engine/hotcode/LuaRuntime.h"

#include "engine/core/LogSinks.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/hotcode/LuaBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Limits low enough for a runaway script to hit them quickly. The tests quote both numbers in
// expected messages: 8u << 20 is the "8388608 bytes" of the memory test, and the instruction count
// also sets the loop lengths in the coroutine test.
LuaLimits SmallLimits() {
    LuaLimits limits;
    limits.memoryBytes = 8u << 20;
    limits.instructionsPerCall = 2'000'000;
    return limits;
}

// A runtime whose entry file is the given source, with a recording host function "Host.Record".
struct Fixture {
    // Host.Record is set before Load because loading runs the entry file, whose top-level code may
    // already use it. The lambda holds this, so the fixture has to stay where it was constructed.
    explicit Fixture(const std::string& mainSource, std::map<std::string, std::string> extra = {}) {
        runtime.SetFunction("Host.Record", [this](const LuaValues& args) {
            // Values are recorded with a tag for their number type, so integer 3 gives "int:3" and
            // 0.0 gives "num:0.000000" and the two cannot be confused. Strings go in bare, and a
            // function value leaves no record.
            for (const LuaValue& v : args) {
                if (auto* s = std::get_if<std::string>(&v)) records.push_back(*s);
                if (auto* i = std::get_if<int64_t>(&v)) records.push_back("int:" + std::to_string(*i));
                if (auto* d = std::get_if<double>(&v)) records.push_back("num:" + std::to_string(*d));
                if (auto* b = std::get_if<bool>(&v)) records.push_back(*b ? "true" : "false");
                if (std::holds_alternative<std::monostate>(v)) records.push_back("nil");
            }
            return LuaValues{};
        });
        // The entry source is written last and replaces a "main.lua" that extra might hold.
        extra["main.lua"] = mainSource;
        runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build(extra), "test.bytes"));
    }
    // Returns the message of the exception the call threw, or an empty string if it returned
    // normally. Tests search the result for a phrase, so a call that wrongly succeeds fails the
    // search.
    std::string CallError(const std::string& cls, const std::string& method) {
        try {
            runtime.CallStatic(cls, method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    LuaRuntime runtime{"test.bytes", SmallLimits()};
    std::vector<std::string> records;
};

// StartUp also holds a plain number, version, which must not be listed among its static methods.
TEST(LuaRuntimeTest, EntryFileReturnsClassesWhoseFunctionsAreStaticMethods) {
    Fixture f(R"(
        local StartUp = { version = 3 }
        function StartUp.Start() Host.Record("started", StartUp.version) end
        function StartUp.Echo(a, b, c, d) return a, b, c, d end
        return { ["HotFix.Script.StartUp"] = StartUp }
    )");
    EXPECT_EQ(f.runtime.ClassNames(), std::vector<std::string>{"HotFix.Script.StartUp"});
    auto methods = f.runtime.StaticMethods("HotFix.Script.StartUp");
    // Lua gives no fixed order for a table's keys, so the names are sorted before the comparison.
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods, (std::vector<std::string>{"Echo", "Start"}));
    f.runtime.CallStatic("HotFix.Script.StartUp", "Start");
    EXPECT_EQ(f.records, (std::vector<std::string>{"started", "int:3"}));
    // One value of each simple type goes in and out again: 7 must stay an integer, 2.5 a double,
    // and the three-byte string must keep its inner zero byte.
    LuaValues echoed =
        f.runtime.CallStatic("HotFix.Script.StartUp", "Echo", {int64_t{7}, 2.5, std::string("x\0y", 3), true});
    ASSERT_EQ(echoed.size(), 4u);
    EXPECT_EQ(std::get<int64_t>(echoed[0]), 7);
    EXPECT_EQ(std::get<double>(echoed[1]), 2.5);
    EXPECT_EQ(std::get<std::string>(echoed[2]), std::string("x\0y", 3));
    EXPECT_EQ(std::get<bool>(echoed[3]), true);
    EXPECT_NE(f.CallError("HotFix.Script.StartUp", "Missing").find("has no public static method Missing"),
              std::string::npos);
    EXPECT_NE(f.CallError("HotFix.Nope", "Start").find("has no class HotFix.Nope"), std::string::npos);
}

TEST(LuaRuntimeTest, ErrorsCarryTheLuaTraceAndHostExceptionsBecomeLuaErrors) {
    Fixture f(R"(
        local C = {}
        local function inner() error("boom") end
        function C.Fail() inner() end
        function C.CallHost() Host.Throw() end
        function C.Caught() local ok, err = pcall(Host.Throw); Host.Record(tostring(ok), err) end
        return { C = C }
    )");
    // Set after the script was loaded. That works because the script looks up Host.Throw when its
    // functions run, not while it loads.
    f.runtime.SetFunction("Host.Throw",
                          [](const LuaValues&) -> LuaValues { throw std::runtime_error("host says no"); });
    const std::string fail = f.CallError("C", "Fail");
    EXPECT_NE(fail.find("main.lua:3: boom"), std::string::npos) << fail;
    EXPECT_NE(fail.find("stack traceback"), std::string::npos) << fail;
    EXPECT_NE(fail.find("in upvalue 'inner'"), std::string::npos) << fail;
    const std::string host = f.CallError("C", "CallHost");
    EXPECT_NE(host.find("Host.Throw: host says no"), std::string::npos) << host;
    f.runtime.CallStatic("C", "Caught");
    // Inside the script, pcall receives the function name and message alone. The exact comparison
    // would fail if a position or a stack trace were already attached at that point.
    EXPECT_EQ(f.records, (std::vector<std::string>{"false", "Host.Throw: host says no"}));
}

// A binding's own error may already name the function (in full or by its last part); the error
// names it once, in full.
TEST(LuaRuntimeTest, AHostErrorNamesTheFunctionOnce) {
    Fixture f(R"(
        local C = {}
        function C.Call() Host.Assets.Load() end
        return { C = C }
    )");
    const struct {
        const char* thrown;
        const char* expected;
    } cases[] = {
        {"argument 1 must be a string", "Host.Assets.Load: argument 1 must be a string"},
        {"Host.Assets.Load: argument 1 must be a string", "Host.Assets.Load: argument 1 must be a string"},
        {"Load: argument 1 must be a string", "Host.Assets.Load: argument 1 must be a string"},
        // Another name at the front is kept: it says where below the call the error arose.
        {"Loader: no such file", "Host.Assets.Load: Loader: no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thrown);
        const std::string thrown = c.thrown;
        // Setting the same name again replaces the previous function, so one loaded script serves
        // all the rows.
        f.runtime.SetFunction("Host.Assets.Load",
                              [thrown](const LuaValues&) -> LuaValues { throw std::invalid_argument(thrown); });
        const std::string error = f.CallError("C", "Call");
        // The added line break pins down where the message ends: the trace must follow directly,
        // with no extra text on the message's own line.
        EXPECT_NE(error.find(std::string(c.expected) + "\n"), std::string::npos) << error;
        // These two searches catch a repeated name, in full or by its last part. The colon after
        // the second "Load" matters, since the kept name in "Load: Loader: no such file" would
        // match without it.
        EXPECT_EQ(error.find("Load: Host"), std::string::npos) << error;
        EXPECT_EQ(error.find("Load: Load:"), std::string::npos) << error;
    }
}

TEST(LuaRuntimeTest, PropertiesHandScriptFunctionsToTheHost) {
    // Declared ahead of the fixture because the property callbacks refer to both variables. Locals
    // are destroyed in reverse order, so these outlive the runtime that holds the callbacks.
    LuaFunctionPtr onUpdate;
    int readOnlyValue = 5;
    Fixture f(R"(
        local C = {}
        function C.Install()
            Utils.OnUpdate = function(dt) Host.Record(dt, Utils.Level) end
        end
        function C.WriteLevel() Utils.Level = 9 end
        function C.Unhook() return getmetatable(Utils), pcall(setmetatable, Utils, {}) end
        return { C = C }
    )");
    // A property is a getter and an optional setter. When the script assigns Utils.OnUpdate, the
    // setter stores the Lua function in onUpdate, and the host can call it later; std::get throws
    // if the script assigns something other than a function.
    f.runtime.SetProperty(
        "Utils.OnUpdate", [&] { return LuaValue(onUpdate); },
        [&](const LuaValue& v) { onUpdate = std::get<LuaFunctionPtr>(v); });
    // Registered without a setter, which is what makes the assignment in WriteLevel fail.
    f.runtime.SetProperty("Utils.Level", [&] { return LuaValue(int64_t{readOnlyValue}); });
    f.runtime.CallStatic("C", "Install");
    ASSERT_TRUE(onUpdate);
    // The host now calls the stored function with 0.0. The function reads Utils.Level through its
    // getter, which accounts for the 5 in the records.
    onUpdate->Call({0.0});
    EXPECT_EQ(f.records, (std::vector<std::string>{"num:0.000000", "int:5"}));
    EXPECT_NE(f.CallError("C", "WriteLevel").find("Utils.Level is read-only"), std::string::npos);
    // A script cannot take the bindings' metatable away and shadow the properties.
    LuaValues unhook = f.runtime.CallStatic("C", "Unhook");
    // The first value is what getmetatable returned, false in place of the metatable; the second
    // is the status of the pcall around setmetatable, which must have failed.
    EXPECT_EQ(std::get<bool>(unhook.at(0)), false);
    EXPECT_EQ(std::get<bool>(unhook.at(1)), false);
}

TEST(LuaRuntimeTest, TheSandboxOffersNoWayOut) {
    // Each probe returns nil when its facility is absent or refused, and Probe records the name of
    // one that returns anything else. The names are sorted because pairs has no fixed order, so a
    // failure lists them the same way each time.
    Fixture f(R"(
        local C = {}
        local probes = {
            io = function() return io end,
            os = function() return os end,
            package = function() return package end,
            debug = function() return debug end,
            dofile = function() return dofile end,
            loadfile = function() return loadfile end,
            dump = function() return string.dump end,
            binary = function() return load("\27Lua\84\0\25\147\r\n\26\n") end,
            loadfn = function() return pcall(load, function() return "return 1" end) and "loaded" or nil end,
            require_os = function() return pcall(require, "os") and "required" or nil end,
            require_up = function() return pcall(require, "..secret") and "required" or nil end,
            gcstop = function() return pcall(collectgarbage, "stop") and "stopped" or nil end,
            -- a finalizer would run with the budget's hook off
            finalizer = function() return pcall(setmetatable, {}, { __gc = false }) and "marked" or nil end,
        }
        function C.Probe()
            local names = {}
            for name in pairs(probes) do names[#names + 1] = name end
            table.sort(names)
            for _, name in ipairs(names) do
                local v = probes[name]()
                if v ~= nil then Host.Record(name) end
            end
            Host.Record(require("lib.helper").value, load("return 1 + 1")())
            Host.Record(setmetatable({}, { __index = { k = "meta" } }).k)
        end
        return { C = C }
    )",
              {{"lib/helper.lua", "return { value = 'helper' }"}});
    f.runtime.CallStatic("C", "Probe");
    // A probe's name in this list would mean that its facility was available. The three expected
    // entries show what must keep working: require of a module in the archive ("lib.helper" is
    // lib/helper.lua), load of source text, and setmetatable with an ordinary __index.
    EXPECT_EQ(f.records, (std::vector<std::string>{"helper", "int:2", "meta"}));
}

// Stubborn wraps its endless loop in pcall inside another endless loop. If pcall could absorb the
// budget error, the outer loop would simply start over and the call would not return.
TEST(LuaRuntimeTest, ARunawayLoopEndsAtTheBudgetEvenWhenItCatchesTheError) {
    Fixture f(R"(
        local C = {}
        function C.Spin() while true do end end
        function C.Stubborn() while true do pcall(function() while true do end end) end end
        function C.Ok() Host.Record("ok") end
        return { C = C }
    )");
    for (const char* method : {"Spin", "Stubborn"}) {
        SCOPED_TRACE(method);
        const std::string error = f.CallError("C", method);
        EXPECT_NE(error.find("instruction budget of 2000000 instructions exceeded"), std::string::npos) << error;
    }
    // A later call on the same runtime succeeds, so an exhausted budget is not carried over.
    f.runtime.CallStatic("C", "Ok");
    EXPECT_EQ(f.records, std::vector<std::string>{"ok"});
}

TEST(LuaRuntimeTest, MemoryBeyondTheCapEndsTheCallAndTheRuntimeGoesOn) {
    // Hog doubles a string and keeps each result. After 22 doublings the kept strings alone would
    // need 2 + 4 + ... + 4194304 = 8388606 bytes, two short of the cap before any overhead, so the
    // 64 rounds are not completed. The table keep outlives the failed call, and Ok has to drop it
    // and collect to free the memory.
    Fixture f(R"(
        local C = {}
        local keep = {}
        function C.Hog() local s = "x" for i = 1, 64 do s = s .. s; keep[#keep + 1] = s end end
        function C.Ok() keep = {} collectgarbage() Host.Record("ok") end
        return { C = C }
    )");
    const std::string error = f.CallError("C", "Hog");
    EXPECT_NE(error.find("memory cap of 8388608 bytes exceeded"), std::string::npos) << error;
    EXPECT_LE(f.runtime.MemoryInUse(), 8u << 20);
    f.runtime.CallStatic("C", "Ok");
    EXPECT_EQ(f.records, std::vector<std::string>{"ok"});
}

TEST(LuaRuntimeTest, CallsFromTheHostLeaveTheInterpreterAsTheyFoundIt) {
    Fixture f(
        "return { C = { Give = function() return function(x) return x end end, Id = function(x) return x end } }");
    LuaFunctionPtr fn = std::get<LuaFunctionPtr>(f.runtime.CallStatic("C", "Give").at(0));
    // Warm-up calls, so memory that is taken once during the first calls does not count as growth
    // in the measurement.
    for (int i = 0; i < 100; ++i) fn->Call({int64_t{i}});
    const size_t before = f.runtime.MemoryInUse();
    for (int i = 0; i < 20000; ++i) {
        fn->Call({int64_t{i}});
        f.runtime.CallStatic("C", "Id", {int64_t{i}});
    }
    // The loop makes 40000 calls, so even one byte retained by each would exceed the margin of
    // 16384.
    EXPECT_LT(f.runtime.MemoryInUse(), before + 16 * 1024) << "each call left something on the interpreter's stack";
}

TEST(LuaRuntimeTest, ACoroutineRunsToEachYieldUnderAFreshBudgetAndReportsItsEnd) {
    // Each loop of 1500000 rounds fits in the budget of 2000000 instructions, but the two together
    // need at least 3000000. They run in the second and third resume, so the test passes only if
    // the count starts anew at a resume.
    Fixture f(R"(
        local C = {}
        function C.Routine() return function(first)
            local got = coroutine.yield(first + 1)
            for i = 1, 1500000 do end   -- most of one budget, twice over: each resume has its own
            coroutine.yield("again", got)
            for i = 1, 1500000 do end
            return "done"
        end end
        function C.Failing() return function() coroutine.yield() error("routine broke") end end
        return { C = C }
    )");
    auto co = f.runtime.NewCoroutine(std::get<LuaFunctionPtr>(f.runtime.CallStatic("C", "Routine").at(0)));
    // The first resume's arguments become the function's parameters: first is 1, and the routine
    // yields 2.
    LuaCoroutine::Step step = co->Resume({int64_t{1}});
    EXPECT_FALSE(step.finished);
    EXPECT_EQ(std::get<int64_t>(step.values.at(0)), 2);
    // Later arguments become the result of the yield that was waiting, so "x" lands in got and
    // comes back as the second value.
    step = co->Resume({std::string("x")});
    ASSERT_EQ(step.values.size(), 2u);
    EXPECT_EQ(std::get<std::string>(step.values[0]), "again");
    EXPECT_EQ(std::get<std::string>(step.values[1]), "x");
    step = co->Resume();
    EXPECT_TRUE(step.finished);
    EXPECT_EQ(std::get<std::string>(step.values.at(0)), "done");
    // A routine that has returned cannot be resumed; it throws instead of giving an empty step.
    EXPECT_THROW(co->Resume(), LuaError);

    auto failing = f.runtime.NewCoroutine(std::get<LuaFunctionPtr>(f.runtime.CallStatic("C", "Failing").at(0)));
    // The first resume stops at the bare yield, so the error is raised only by the second one.
    EXPECT_FALSE(failing->Resume().finished);
    try {
        failing->Resume();
        ADD_FAILURE() << "the error did not surface";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("routine broke"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("stack traceback"), std::string::npos) << e.what();
    }
    // A routine that ended by an error counts as finished, just like one that returned.
    EXPECT_TRUE(failing->Finished());
}

TEST(LuaRuntimeTest, AFunctionKeptByTheHostThrowsOnceTheRuntimeIsGone) {
    LuaFunctionPtr kept;
    {
        Fixture f("return { C = { Give = function() return function() end end } }");
        // Copies the function handle out of the inner scope. The fixture and its runtime are
        // destroyed at the closing brace while the handle lives on.
        kept = std::get<LuaFunctionPtr>(f.runtime.CallStatic("C", "Give").at(0));
        EXPECT_NO_THROW(kept->Call());
    }
    // The handle is still a valid object, but its interpreter is gone; the call must report that
    // as a LuaError.
    EXPECT_THROW(kept->Call(), LuaError);
}

TEST(LuaRuntimeTest, TheHotCodeRuntimeLoadsAnArchiveWithTheRegisteredBindings) {
    std::vector<std::string> calls;
    // Registers a function that installs Probe.Call into a runtime it is given. This has to
    // precede LoadAssembly, because the script's Start relies on the binding.
    LuaBindings::Add("probe", [&](LuaRuntime& runtime) {
        runtime.SetFunction("Probe.Call", [&](const LuaValues& args) {
            calls.push_back(std::get<std::string>(args.at(0)));
            return LuaValues{};
        });
    });
    const std::string main = R"(
        local StartUp = {}
        function StartUp.Start() Probe.Call("Start") end
        function StartUp.new() return { kind = "instance" } end
        return { ["HotFix.Script.StartUp"] = StartUp }
    )";
    // LoadAssembly takes the archive's bytes as Build made them, without the Parse step the other
    // tests perform themselves.
    auto assembly = HotCodeRuntime::LoadAssembly(LuaModuleArchive::Build({{"main.lua", main}}), "HotFix.dll.bytes");
    EXPECT_EQ(assembly->TypeNames(), std::vector<std::string>{"HotFix.Script.StartUp"});
    assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    EXPECT_TRUE(assembly->CreateInstance("HotFix.Script.StartUp"));
    EXPECT_EQ(calls, std::vector<std::string>{"Start"});

    // "return 42" is valid Lua and runs without error, so the exception can come only from the
    // check on what the entry file returned.
    std::vector<uint8_t> broken = LuaModuleArchive::Build({{"main.lua", "return 42"}});
    try {
        HotCodeRuntime::LoadAssembly(broken, "HotFix.dll.bytes");
        ADD_FAILURE() << "a module whose entry returns no table loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("must return a table of classes"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace engine
