// Lua 5.4's pattern matching, the sandbox's own so that it runs under the instruction budget (the
// library's backtracks in C, where the count hook never fires): every step is taken from an
// allowance, and past it the match throws StepsSpent. The meaning and the errors are the library's,
// held to it by the tests and the fuzz target (%b, %f, back references, position captures, anchors).
// Thread rule: any. Lifetime: a value over views of the subject and the pattern, which outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class LuaPattern {
public:
    static constexpr int MAX_CAPTURES = 32;
    static constexpr size_t NO_MATCH = static_cast<size_t>(-1);
    // A capture's length while it is open, and the length that marks a position capture "()".
    static constexpr ptrdiff_t UNFINISHED = -1;
    static constexpr ptrdiff_t POSITION = -2;

    // A malformed pattern or a bad capture reference, in the library's words.
    class Malformed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    class StepsSpent : public std::runtime_error {
    public:
        StepsSpent() : std::runtime_error("pattern matching ran out of steps") {}
    };

    // Left unset until a match opens it (only the first CaptureCount() are ever read).
    struct Capture {
        size_t start;
        ptrdiff_t length;
    };
    // What a capture gives: its text, or for a position capture its position (from 1).
    struct Value {
        bool isPosition = false;
        size_t position = 0;
        std::string_view text;
    };

    LuaPattern(std::string_view subject, std::string_view pattern);

    void Allow(uint64_t steps) { m_Steps = steps; }
    uint64_t StepsLeft() const { return m_Steps; }

    // The end of a match of the pattern from its offset first (past a "^" the caller skipped) at
    // subject offset start, or NO_MATCH. Captures start afresh at each attempt.
    size_t MatchAt(size_t start, size_t first = 0);
    int CaptureCount() const { return m_Level; }
    // Capture i of the last match from start to end; with no captures, index 0 is the whole match.
    Value CaptureValue(int i, size_t start, size_t end) const;
    // How many values a match gives: its captures, or the whole match when it has none.
    int ValueCount(bool wholeWhenNone) const { return m_Level == 0 && wholeWhenNone ? 1 : m_Level; }

    // True when the pattern has none of the characters that make it more than plain text.
    static bool IsPlain(std::string_view pattern);
    // The first occurrence of needle in subject at or after from, or NO_MATCH; takes its steps
    // from steps (throws StepsSpent past them).
    static size_t FindPlain(std::string_view subject, size_t from, std::string_view needle, uint64_t& steps);

private:
    char P(size_t i) const { return i < m_Pattern.size() ? m_Pattern[i] : '\0'; }
    char S(size_t i) const { return i < m_Subject.size() ? m_Subject[i] : '\0'; }
    void Step(uint64_t n = 1) {
        if (m_Steps < n) throw StepsSpent();
        m_Steps -= n;
    }

    size_t Match(size_t s, size_t p);
    size_t ClassEnd(size_t p);
    bool BracketClass(int c, size_t p, size_t end);
    bool SingleMatch(size_t s, size_t p, size_t ep);
    size_t Balance(size_t s, size_t p);
    size_t MaxExpand(size_t s, size_t p, size_t ep);
    size_t MinExpand(size_t s, size_t p, size_t ep);
    size_t StartCapture(size_t s, size_t p, ptrdiff_t what);
    size_t EndCapture(size_t s, size_t p);
    size_t BackReference(size_t s, int digit);
    int CaptureToClose() const;

    std::string_view m_Subject;
    std::string_view m_Pattern;
    uint64_t m_Steps = 0;
    int m_Depth;
    int m_Level = 0;
    Capture m_Captures[MAX_CAPTURES];
};

} // namespace engine
