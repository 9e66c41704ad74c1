#include "Core/utils/UtilsCloneLuaBindings.h"

#include "support/LuaScriptRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string RunScript(const std::string& body, engine::LuaLimits limits = {}) {
    UtilsCloneLuaBindings::Register();
    return testsupport::RunLuaBody("clone.bytes", body, limits);
}

TEST(UtilsCloneLua, ACopyIsDeepKeepsSharingCyclesAndClassesAndLeavesTheOriginalAlone) {
    EXPECT_EQ(RunScript(R"(
        local Card = {}
        Card.__index = Card
        function Card:Name() return self.suit .. self.value end
        local shared = setmetatable({ suit = "H", value = 1 }, Card)
        local hand = { cards = { shared, shared, setmetatable({ suit = "S", value = 12 }, Card) }, [shared] = "key" }
        hand.self = hand
        local copy = Utils.Clone(hand)
        copy.cards[1].value = 13
        local out = {
            copy.cards[1] ~= shared, copy.cards[1] == copy.cards[2], copy.self == copy, copy[copy.cards[1]] == "key",
            copy.cards[3]:Name(), shared.value == 1, Utils.Clone("text"), Utils.Clone(nil) == nil,
        }
        for i = 1, #out do out[i] = tostring(out[i]) end
        return table.concat(out, " ")
    )"),
              "true true true true S12 true text true");
}

TEST(UtilsCloneLua, WhatCannotBeCopiedIsRefusedAtTheCallersLineAndAHugeCopyEndsAtTheBudget) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"local c = Utils.Clone({ f = print }) return c", "main.lua:3: Utils.Clone: a function cannot be copied"},
        {"local c = Utils.Clone({ { coroutine.create(print) } }) return c",
         "main.lua:3: Utils.Clone: a thread cannot be copied"},
        {"local c = Utils.Clone(print) return c", "main.lua:3: Utils.Clone: a function cannot be copied"},
        {"local c = Utils.Clone() return c", "main.lua:3: Utils.Clone: argument 1 is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_NE(RunScript(c.body).find(c.error), std::string::npos) << RunScript(c.body);
    }
    engine::LuaLimits small;
    small.instructionsPerCall = 200'000;
    EXPECT_NE(RunScript("local t = {} for i = 1, 20000 do t[i] = { i } end return Utils.Clone(t)", small)
                  .find("instruction budget of 200000 instructions exceeded"),
              std::string::npos);
}

} // namespace
