#include "Core/utils/MultiKeyDictionaryLuaBindings.h"

#include "support/LuaScriptRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string RunScript(const std::string& body) {
    MultiKeyDictionaryLuaBindings::Register();
    return testsupport::RunLuaBody("table.bytes", body);
}

TEST(MultiKeyDictionaryLua, ReadingANewFirstKeyAddsAnInnerTableAndContainsKeyAddsNothing) {
    EXPECT_EQ(RunScript(R"(
        local seats = MultiKeyDictionary.new()
        seats["table1"]["north"] = "Ana"
        local before = MultiKeyDictionary.ContainsKey(seats, "table2", "north")
        local inner = seats.table3
        local count = 0
        for _ in pairs(seats) do count = count + 1 end
        return table.concat({ tostring(MultiKeyDictionary.ContainsKey(seats, "table1", "north")), tostring(before),
            tostring(MultiKeyDictionary.ContainsKey(seats, "table1", "south")), tostring(next(inner) == nil),
            tostring(count), tostring(rawget(seats, "table2")) }, " ")
    )"),
              "true false false true 2 nil");
    EXPECT_NE(RunScript("local t = MultiKeyDictionary.new() return t[nil]").find("a first key cannot be nil"),
              std::string::npos);
    EXPECT_NE(RunScript("return MultiKeyDictionary.ContainsKey(3, 1, 2)").find("argument 1 must be a table"),
              std::string::npos);
}

} // namespace
