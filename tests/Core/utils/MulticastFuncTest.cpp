/*
 * Exercises MulticastFunc as a slot holding several functions: a call runs them in order of
 * addition and returns the last result, and calling an empty slot throws. Changes made from inside
 * a running call take effect only from the next one.
 */
#include "Core/utils/MulticastFunc.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(MulticastFuncTest, RunsEveryFunctionInOrderAndReturnsTheLastResult) {
    std::vector<std::string> calls;
    MulticastFunc<int(const std::string&)> f;
    EXPECT_FALSE(f.IsSet());
    f += [&](const std::string& s) {
        calls.push_back("first " + s);
        return 1;
    };
    f += [&](const std::string& s) {
        calls.push_back("second " + s);
        return 2;
    };
    EXPECT_TRUE(f.IsSet());
    EXPECT_EQ(f("x"), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first x", "second x"}));
}

TEST(MulticastFuncTest, EveryFunctionSeesTheSameByValueArgument) {
    std::vector<std::string> seen;
    MulticastFunc<void(std::string)> f;
    f += [&](std::string s) { seen.push_back(std::move(s)); };
    f += [&](std::string s) { seen.push_back(std::move(s)); };
    // Each function moves its argument away, so a shared argument would reach the second one
    // emptied. Forty characters exceed the usual small-string buffer, so the move really takes the
    // storage.
    f(std::string(40, 'a'));
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(40, 'a'), std::string(40, 'a')}));
}

TEST(MulticastFuncTest, EmptyOrClearedSlotThrowsWhenCalled) {
    MulticastFunc<int()> f;
    EXPECT_THROW(f(), std::runtime_error);
    f += std::function<int()>{}; // an empty function object is not appended
    EXPECT_FALSE(f.IsSet());
    f += [] { return 7; };
    EXPECT_EQ(f(), 7);
    f.Clear();
    EXPECT_FALSE(f.IsSet());
    EXPECT_THROW(f(), std::runtime_error);
}

TEST(MulticastFuncTest, ChangesDuringACallApplyFromTheNextCall) {
    MulticastFunc<int()> f;
    int appendedRuns = 0;
    f += [&] {
        f += [&] { return ++appendedRuns; };
        return 0;
    };
    // A result of 0 shows that the function appended during the call did not run, since it would
    // have returned 1.
    EXPECT_EQ(f(), 0);
    EXPECT_EQ(appendedRuns, 0);
    EXPECT_EQ(f.Count(), 2u);

    MulticastFunc<int()> g;
    g += [&] {
        g.Clear();
        return 1;
    };
    g += [] { return 2; };
    // The first function clears the slot, yet the second still runs and supplies the result. The
    // slot is empty only afterwards.
    EXPECT_EQ(g(), 2);
    EXPECT_FALSE(g.IsSet());
}

} // namespace
