/*
 * Checks how host objects look to Lua scripts through handles, including after the object itself
 * has died. The handle class holds a weak reference to a Counter owned by the fixture, and a
 * shared type description supplies the callbacks for its property and method. Dropping the
 * fixture's counter between two script calls ends the object while the script still keeps its
 * handle. The later tests resume coroutines by hand and settle the LuaPending of an asynchronous
 * host call between the resumes.
 */
#include "engine/hotcode/LuaObject.h"

#include "engine/hotcode/LuaPending.h"
#include "engine/hotcode/LuaRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// A host object whose life the test controls: it dies when the test drops its counter.
struct Counter {
    int value = 0;
};

// Refers to the Counter weakly, so a handle stored in a script does not prolong the object's life.
class CounterHandle : public LuaObject {
public:
    CounterHandle(std::shared_ptr<const LuaObjectType> type, const std::shared_ptr<Counter>& counter)
        : LuaObject(std::move(type)), m_Counter(counter) {}
    bool Alive() const override { return !m_Counter.expired(); }
    // Gives the address of the Counter and not of the handle, so separate handles of one object
    // compare equal. Once the object is gone the result is null.
    const void* Identity() const override { return m_Counter.lock().get(); }
    // May be called only while Alive() holds, because lock() gives an empty pointer afterwards.
    // The returned reference does not keep the Counter alive.
    Counter& Get() { return *m_Counter.lock(); }

private:
    std::weak_ptr<Counter> m_Counter;
};

// Builds the description that tells the runtime what a script may do with a Counter. The callbacks
// cast the object down without a check, so this type may be attached only to CounterHandle
// objects.
std::shared_ptr<const LuaObjectType> CounterType() {
    auto type = std::make_shared<LuaObjectType>();
    type->name = "Counter";
    type->properties["value"] = [](LuaObject& o) {
        return LuaValue(int64_t{static_cast<CounterHandle&>(o).Get().value});
    };
    // A value that is not a Lua integer makes std::get throw, which leaves the Counter unchanged.
    type->setters["value"] = [](LuaObject& o, const LuaValue& v) {
        static_cast<CounterHandle&>(o).Get().value = static_cast<int>(std::get<int64_t>(v));
    };
    type->methods["Add"] = [](LuaObject& o, const LuaValues& args) {
        auto& counter = static_cast<CounterHandle&>(o).Get();
        // The receiver arrives as o, so args starts with the first real argument: c:Add(2) gives
        // args = {2}. Calling it without an argument makes at() throw.
        counter.value += static_cast<int>(std::get<int64_t>(args.at(0)));
        return LuaValues{int64_t{counter.value}};
    };
    return type;
}

struct Fixture {
    explicit Fixture(const std::string& mainSource) {
        // Makes a new handle on every call, but always around the fixture's current counter. This
        // is what lets a script hold two handles of the same object.
        runtime.SetFunction("Host.Counter", [this](const LuaValues&) {
            return LuaValues{LuaObjectPtr(std::make_shared<CounterHandle>(type, counter))};
        });
        runtime.SetFunction("Host.Take", [this](const LuaValues& args) {
            taken = args;
            return LuaValues{};
        });
        runtime.SetAsyncMethod("Host.Instance.Wait", [this](const LuaValues& args) {
            waited.push_back(args.empty() ? "" : std::get<std::string>(args[0]));
            // Each call starts a new outcome and replaces the stored one, so a test has to settle
            // a wait before it starts another.
            pending = std::make_shared<LuaPending>();
            return pending;
        });
        runtime.SetAsyncMethod("Host.Instance.Ready", [](const LuaValues&) {
            auto ready = std::make_shared<LuaPending>();
            ready->Resolve({std::string("at once")});
            return ready;
        });
        runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", mainSource}}), "test.bytes"));
    }
    // The class method only returns the routine as a function; its body starts with the first
    // Resume.
    std::shared_ptr<LuaCoroutine> Routine(const std::string& cls, const std::string& method) {
        return runtime.NewCoroutine(std::get<LuaFunctionPtr>(runtime.CallStatic(cls, method).at(0)));
    }
    // Catches any standard exception and returns its message, or an empty string if the call went
    // through.
    std::string CallError(const std::string& cls, const std::string& method) {
        try {
            runtime.CallStatic(cls, method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    LuaRuntime runtime{"test.bytes"};
    // This and the counter are initialised before the constructor body runs, so the Host.Counter
    // callback finds both set.
    std::shared_ptr<const LuaObjectType> type = CounterType();
    // The only lasting strong reference to the Counter; resetting it ends the object for all
    // handles at once.
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    LuaValues taken;
    std::vector<std::string> waited;
    LuaPendingPtr pending;
};

TEST(LuaObjectTest, AHandleReadsAndWritesItsObjectAndCallsItsMethods) {
    Fixture f(R"(
        local C = {}
        function C.Use()
            local c = Host.Counter()
            c.value = 5
            local after = c:Add(2)
            Host.Take(c.value, after, c.IsAlive, c == Host.Counter(), tostring(c), getmetatable(c), c)
        end
        function C.Dot() local c = Host.Counter(); return c.Add(3) end
        function C.Unknown() local c = Host.Counter(); c.other = 1 end
        return { C = C }
    )");
    // The script sets value to 5 and Add(2) makes it 7, so the property, the method's result and
    // the C++ field all have to show 7.
    f.runtime.CallStatic("C", "Use");
    EXPECT_EQ(f.counter->value, 7);
    ASSERT_EQ(f.taken.size(), 7u);
    EXPECT_EQ(std::get<int64_t>(f.taken[0]), 7);
    EXPECT_EQ(std::get<int64_t>(f.taken[1]), 7);
    EXPECT_TRUE(std::get<bool>(f.taken[2]));
    EXPECT_TRUE(std::get<bool>(f.taken[3])) << "two handles of one object are equal";
    EXPECT_EQ(std::get<std::string>(f.taken[4]), "Counter");
    EXPECT_FALSE(std::get<bool>(f.taken[5])) << "the metatable is hidden";
    // get_if gives null for a value of another kind, so a wrong type fails the assertion below
    // instead of throwing.
    auto* back = std::get_if<LuaObjectPtr>(&f.taken[6]);
    ASSERT_TRUE(back && *back) << "a handle passed back reaches the host as the object";
    EXPECT_EQ((*back)->Identity(), f.counter.get());
    // With a dot, the 3 lands where the receiver should be, and the runtime has to notice that it
    // is no Counter handle.
    EXPECT_NE(f.CallError("C", "Dot").find("must be called with method syntax"), std::string::npos);
    EXPECT_NE(f.CallError("C", "Unknown").find("Counter.other cannot be assigned"), std::string::npos);
}

TEST(LuaObjectTest, AHandleReadsAsAbsentOnceItsObjectIsGone) {
    Fixture f(R"(
        local C = {}
        local kept
        function C.Keep() kept = Host.Counter() end
        function C.Look() Host.Take(kept.IsAlive, kept.value, tostring(kept)) end
        function C.Call() kept:Add(1) end
        function C.Assign() kept.value = 1 end
        return { C = C }
    )");
    // The script stores the handle in a local of the file, which stays alive between separate
    // calls into the runtime.
    f.runtime.CallStatic("C", "Keep");
    f.counter.reset();
    f.runtime.CallStatic("C", "Look");
    ASSERT_EQ(f.taken.size(), 3u);
    EXPECT_FALSE(std::get<bool>(f.taken[0]));
    // Reading a property of a dead object gives nil without raising an error, whereas the method
    // call and the assignment below do raise one.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.taken[1]));
    EXPECT_EQ(std::get<std::string>(f.taken[2]), "Counter (gone)");
    EXPECT_NE(f.CallError("C", "Call").find("Counter:Add: the Counter is gone"), std::string::npos);
    EXPECT_NE(f.CallError("C", "Assign").find("the Counter is gone"), std::string::npos);
}

TEST(LuaObjectTest, AnAsynchronousCallYieldsTheCoroutineUntilItsOutcomeIsSettled) {
    Fixture f(R"(
        local C = {}
        function C.Routine()
            return function()
                local now = Host.Instance:Ready()
                local a, b = Host.Instance:Wait("first")
                Host.Take(now, a, b)
                return "end"
            end
        end
        return { C = C }
    )");
    auto co = f.Routine("C", "Routine");
    // The routine gets past Ready within this resume and stops at Wait, the first call that is not
    // settled yet.
    auto step = co->Resume();
    EXPECT_FALSE(step.finished);
    EXPECT_TRUE(step.values.empty());
    EXPECT_EQ(f.waited, std::vector<std::string>{"first"}) << "the receiver table is not an argument";
    // Resuming while the outcome is open only yields again, so the host may resume a waiting
    // routine on every frame.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(co->Resume().finished) << "still waiting";
    EXPECT_TRUE(f.taken.empty());
    f.pending->Resolve({int64_t{4}, std::string("four")});
    // The resolved values come back as the results of Wait, after which the routine runs to its
    // return.
    step = co->Resume();
    ASSERT_TRUE(step.finished);
    EXPECT_EQ(std::get<std::string>(step.values.at(0)), "end");
    ASSERT_EQ(f.taken.size(), 3u);
    EXPECT_EQ(std::get<std::string>(f.taken[0]), "at once") << "a settled outcome returns without yielding";
    EXPECT_EQ(std::get<int64_t>(f.taken[1]), 4);
    EXPECT_EQ(std::get<std::string>(f.taken[2]), "four");
    EXPECT_EQ(f.waited.size(), 1u) << "the host function runs once however often the coroutine is resumed";
}

TEST(LuaObjectTest, AFailedAsynchronousCallRaisesInTheCoroutineWhichMayCatchIt) {
    Fixture f(R"(
        local C = {}
        function C.Caught()
            return function()
                local ok, err = pcall(function() return Host.Instance:Wait("caught") end)
                Host.Take(ok, err)
            end
        end
        function C.Uncaught() return function() Host.Instance:Wait("uncaught") end end
        return { C = C }
    )");
    auto caught = f.Routine("C", "Caught");
    caught->Resume();
    f.pending->Reject("the bundle file is unreadable");
    // The rejection is raised inside the routine at the waiting call, where pcall turns it into
    // false and a message, and the routine still ends normally.
    EXPECT_TRUE(caught->Resume().finished);
    ASSERT_EQ(f.taken.size(), 2u);
    EXPECT_FALSE(std::get<bool>(f.taken[0]));
    EXPECT_NE(std::get<std::string>(f.taken[1]).find("Host.Instance.Wait: the bundle file is unreadable"),
              std::string::npos);

    auto uncaught = f.Routine("C", "Uncaught");
    uncaught->Resume();
    f.pending->Reject("no such bundle");
    try {
        // Here nothing in the script catches the rejection, so it reaches the host as a LuaError
        // thrown by Resume.
        uncaught->Resume();
        ADD_FAILURE() << "the routine should have ended with the error";
    } catch (const LuaError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("no such bundle"), std::string::npos) << text;
        EXPECT_NE(text.find("stack traceback"), std::string::npos) << text;
    }
    EXPECT_TRUE(uncaught->Finished());
}

TEST(LuaObjectTest, AnAsynchronousCallOutsideACoroutineRaisesAClearError) {
    Fixture f(R"(
        local C = {}
        function C.Direct() Host.Instance:Wait("direct") end
        return { C = C }
    )");
    // A direct call has no coroutine to suspend, so the runtime raises the error before it calls
    // the host function.
    const std::string error = f.CallError("C", "Direct");
    EXPECT_NE(error.find("Host.Instance.Wait waits for an engine task"), std::string::npos) << error;
    EXPECT_NE(error.find("inside a routine"), std::string::npos) << error;
    EXPECT_TRUE(f.waited.empty()) << "nothing was started";
}

} // namespace
} // namespace engine
