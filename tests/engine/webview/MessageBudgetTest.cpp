/*
 * Feeds made-up arrival times to the message limiter and compares its verdicts, so no real time
 * has to pass.
 */
#include "engine/webview/MessageBudget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using Verdict = MessageBudget::Verdict;
using std::chrono::milliseconds;

// Turns a verdict into a word so that a failed comparison is readable.
std::string Name(Verdict v) {
    switch (v) {
    case Verdict::Take: return "take";
    case Verdict::DropAndReport: return "report";
    case Verdict::Drop: return "drop";
    }
    return "?";
}

TEST(MessageBudget, TakesTheLimitEachSecondReportsTheFirstDropOnceAndStartsAfreshAfterASecond) {
    struct Case {
        int atMs;
        const char* expected;
    };
    // Two a second; the window opens with the first message of each second.
    const std::vector<Case> cases = {{0, "take"},    {10, "take"},   {20, "report"},   {30, "drop"},  {999, "drop"},
                                     {1000, "take"}, {1500, "take"}, {1600, "report"}, {5000, "take"}};
    // With the window opened at 0 ms, 999 still falls into it and 1000 opens the next. There 1600
    // is again the first message over the limit and is reported anew.
    MessageBudget budget(2);
    const auto start = MessageBudget::Clock::now();
    for (const auto& c : cases)
        EXPECT_EQ(Name(budget.Next(start + milliseconds(c.atMs))), c.expected) << "at " << c.atMs << " ms";
}

} // namespace
} // namespace engine
