// Tables a script hands to the host: arguments, results of its functions, values it yields. They
// are read as names and list items, within a depth and a value count, and refused otherwise
// with an error naming the call and the argument.
#include "engine/hotcode/LuaRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace engine {
namespace {

// A value as text: lists in [], names in {} sorted (a script's key order is not kept).
std::string Describe(const LuaValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return "nil";
    if (auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    // Integers and doubles are separate alternatives of the value, so a script's 1 prints as "1"
    // while 2.5 goes through std::to_string and prints with six decimals, "2.500000".
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value)) return std::to_string(*d);
    if (auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
    if (std::holds_alternative<LuaFunctionPtr>(value)) return "function";
    if (auto* t = std::get_if<LuaTablePtr>(&value)) {
        // The list part is written even when empty, so { x = 1 } reads "[]{x=1}" and an empty
        // table reads "[]". The recursion has no depth guard of its own; it relies on tables that
        // hold themselves being refused before they get here.
        std::string text = "[";
        for (size_t i = 0; i < (*t)->items.size(); ++i) text += (i ? "," : "") + Describe((*t)->items[i]);
        text += "]";
        std::vector<std::string> fields;
        for (const auto& [key, v] : (*t)->fields) fields.push_back(key + "=" + Describe(v));
        std::sort(fields.begin(), fields.end());
        if (!fields.empty()) {
            text += "{";
            for (size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
            text += "}";
        }
        return text;
    }
    return "object";
}

// Loads one script whose functions each hand a particular table to Host.Shape or return one. The
// host function turns what arrives into text, so a test compares strings instead of walking nested
// values.
class LuaTableArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each call that gets through adds exactly one entry, its arguments joined by spaces. A
        // call refused while its arguments are read adds none, which is how the tests tell a
        // refusal from a delivery.
        runtime.SetFunction("Host.Shape", [this](const LuaValues& args) {
            std::string text;
            for (size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + Describe(args[i]);
            shapes.push_back(text);
            return LuaValues{};
        });
        // The sizes sit around the bounds. Nest(n) wraps "core" in n tables, so Nest(8) is the
        // deepest accepted and Nest(9) the first refused. Many(4097) is one entry past 4096, and
        // two lists of 2100 each fit alone but total 4200 together.
        runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", R"(
            local C = {}
            local function Nest(levels) local t = "core" for i = 1, levels do t = { t } end return t end
            local function Many(n) local t = {} for i = 1, n do t[i] = i end return t end
            function C.List() Host.Shape({ "a", "b" }) end
            function C.Names() Host.Shape({ x = 1, y = 2.5, on = true }) end
            function C.Mixed() Host.Shape({ 7, { name = "n", list = { "p" } }, tag = "t" }, {}) end
            function C.EightDeep() Host.Shape(Nest(8)) end
            function C.NineDeep() Host.Shape(Nest(9)) end
            function C.Cycle() local t = {} t[1] = t Host.Shape(t) end
            function C.TooMany() Host.Shape(Many(4097)) end
            function C.TooManyOverTheCall() Host.Shape(Many(2100), Many(2100)) end
            function C.FractionKey() Host.Shape({ [1.5] = 1 }) end
            function C.ZeroKey() Host.Shape({ [0] = "zero" }) end
            function C.BooleanKey() Host.Shape({ x = { [true] = 1 } }) end
            function C.Thread() Host.Shape({ coroutine.create(function() end) }) end
            function C.ReturnTable() return { 1, { k = "v" } } end
            function C.ReturnCycle() local t = {} t.self = t return t end
            function C.Caught()
                local ok, why = pcall(Host.Shape, Nest(20))
                Host.Shape(ok, why)
            end
            return { C = C }
        )"}}),
                                             "test.bytes"));
    }
    // Returns an empty string when the call succeeds, so searching it for an expected message
    // fails just as a wrong message does.
    std::string CallError(const std::string& method) {
        try {
            runtime.CallStatic("C", method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    LuaRuntime runtime{"test.bytes"};
    std::vector<std::string> shapes;
};

// Mixed shows how the parts separate: 7 and the inner table are list items 1 and 2, tag goes to
// the names, and the second, empty argument follows the space as "[]".
TEST_F(LuaTableArgumentsTest, ListsNamesAndNestedTablesReachTheHostAsTheScriptBuiltThem) {
    const struct {
        const char* method;
        const char* shape;
    } cases[] = {
        {"List", "[\"a\",\"b\"]"},
        {"Names", "[]{on=true,x=1,y=2.500000}"},
        {"Mixed", "[7,[]{list=[\"p\"],name=\"n\"}]{tag=\"t\"} []"},
        {"EightDeep", "[[[[[[[[\"core\"]]]]]]]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        shapes.clear();
        runtime.CallStatic("C", c.method);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0], c.shape);
    }
}

// The value bound is counted over the whole call, hence argument 2 in TooManyOverTheCall: the
// first 2100 entries pass and the second list runs over. The key cases end in "1..0" because the
// offending tables have no list items; for BooleanKey that table is the inner one.
TEST_F(LuaTableArgumentsTest, TablesPastTheBoundsOrWithOtherKeysAreRefusedNamingTheCallAndArgument) {
    const struct {
        const char* method;
        const char* error;
    } cases[] = {
        {"NineDeep", "Host.Shape: argument 1 holds tables nested more than 8 deep"},
        {"Cycle", "Host.Shape: argument 1 holds tables nested more than 8 deep (or a table holding itself)"},
        {"TooMany", "Host.Shape: argument 1 holds more than 4096 values in its tables"},
        {"TooManyOverTheCall", "Host.Shape: argument 2 holds more than 4096 values in its tables"},
        {"FractionKey", "Host.Shape: argument 1 holds a table whose keys are neither names nor the positions 1..0"},
        {"ZeroKey", "Host.Shape: argument 1 holds a table whose keys are neither names nor the positions 1..0"},
        {"BooleanKey", "Host.Shape: argument 1 holds a table whose keys are neither names nor the positions 1..0"},
        {"Thread", "Host.Shape: argument 1: a thread value cannot be passed to the host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        shapes.clear();
        // The streamed part is evaluated only on failure, and then runs the script function a
        // second time to show its message.
        EXPECT_NE(CallError(c.method).find(c.error), std::string::npos) << CallError(c.method);
        EXPECT_TRUE(shapes.empty()) << "the host function never ran";
    }
    // Uses the same runtime that has just raised all the errors above, so a refusal that left it
    // unusable would show here.
    runtime.CallStatic("C", "List");
    EXPECT_EQ(shapes, std::vector<std::string>{"[\"a\",\"b\"]"}) << "the interpreter goes on after each refusal";
}

// Caught passes twenty levels through pcall and then reports what pcall returned. The single
// recorded shape is that report, as the refused call never reached the host function.
TEST_F(LuaTableArgumentsTest, ARefusalIsAnErrorTheScriptCanCatch) {
    runtime.CallStatic("C", "Caught");
    ASSERT_EQ(shapes.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(shapes[0].rfind("false \"Host.Shape: argument 1 holds tables nested more than 8 deep", 0), 0u)
        << shapes[0];
}

// Results obey the same depth bound as arguments, but the error says "result 1". The cycle here
// runs through the named field self, where the Cycle case above uses a list slot.
TEST_F(LuaTableArgumentsTest, ATableAScriptFunctionReturnsIsReadAndACyclicOneIsAnError) {
    LuaValues values = runtime.CallStatic("C", "ReturnTable");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(Describe(values[0]), "[1,[]{k=\"v\"}]");
    try {
        runtime.CallStatic("C", "ReturnCycle");
        FAIL() << "a cyclic result was accepted";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("result 1 holds tables nested more than 8 deep"), std::string::npos)
            << e.what();
    }
    // Repeats the first call to show that the refused result did not disturb later ones.
    EXPECT_EQ(Describe(runtime.CallStatic("C", "ReturnTable")[0]), "[1,[]{k=\"v\"}]");
}

} // namespace
} // namespace engine
