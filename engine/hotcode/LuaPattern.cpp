/*
 * Matches Lua patterns against a subject by backtracking, counting its work in steps so that a
 * costly pattern can be stopped. MatchAt clears the captures and enters Match, which walks the
 * pattern in a loop and recurses through the expand and capture helpers where a failure must come
 * back to try something else. Subject positions are passed and returned as indexes, with NO_MATCH
 * for failure, while a bad pattern throws Malformed. CaptureValue reads what the last match left,
 * so it must run before the next MatchAt. FindPlain works apart from this state and counts down
 * the caller's own step variable.
 */
#include "engine/hotcode/LuaPattern.h"

#include <cctype>
#include <cstring>

namespace engine {

namespace {

// Nesting of the matcher's own calls, as the library bounds it ("pattern too complex").
constexpr int MAX_DEPTH = 200;
constexpr char ESCAPE = '%';
// A ']' is absent because it means something only after a '[', which is listed.
constexpr const char* SPECIALS = "^$*+?.([%-";
// Bytes compared by one step where the work is a plain comparison (memchr, memcmp).
constexpr uint64_t BYTES_PER_STEP = 32;

// The C classification functions are undefined for negative values other than EOF, so bytes from
// 0x80 up must be widened as unsigned; range comparisons in sets rely on the same order.
int Byte(char c) { return static_cast<unsigned char>(c); }

// Class letters are ASCII: lowered and told upper case without the locale's tables (which would
// give the same answer for them), while the subject's byte is classified by the C library as the
// library does.
bool IsUpperAscii(int cl) { return cl >= 'A' && cl <= 'Z'; }

// An upper case class letter negates its lower case one: "%D" takes whatever "%d" does not. A
// character that names no class returns early, before the negation, and stands for itself, as "%."
// does for a dot.
bool MatchClass(int c, int cl) {
    bool res;
    switch (IsUpperAscii(cl) ? cl + ('a' - 'A') : cl) {
    case 'a': res = std::isalpha(c) != 0; break;
    case 'c': res = std::iscntrl(c) != 0; break;
    case 'd': res = std::isdigit(c) != 0; break;
    case 'g': res = std::isgraph(c) != 0; break;
    case 'l': res = std::islower(c) != 0; break;
    case 'p': res = std::ispunct(c) != 0; break;
    case 's': res = std::isspace(c) != 0; break;
    case 'u': res = std::isupper(c) != 0; break;
    case 'w': res = std::isalnum(c) != 0; break;
    case 'x': res = std::isxdigit(c) != 0; break;
    // The zero byte: deprecated in the language's manual, still matched by its library.
    case 'z': res = c == 0; break;
    default: return cl == c;
    }
    return IsUpperAscii(cl) ? !res : res;
}

} // namespace

LuaPattern::LuaPattern(std::string_view subject, std::string_view pattern)
    : m_Subject(subject), m_Pattern(pattern), m_Depth(MAX_DEPTH) {}

bool LuaPattern::IsPlain(std::string_view pattern) { return pattern.find_first_of(SPECIALS) == std::string_view::npos; }

// Returns the index of the first occurrence at or after from. An empty needle matches at from
// without a bounds check, so the caller must keep from within the subject.
size_t LuaPattern::FindPlain(std::string_view subject, size_t from, std::string_view needle, uint64_t& steps) {
    auto take = [&](uint64_t n) {
        if (steps < n) throw StepsSpent();
        steps -= n;
    };
    take(1);
    if (needle.empty()) return from;
    if (from > subject.size() || needle.size() > subject.size() - from) return NO_MATCH;
    // The last index where the needle still fits, which keeps both memchr and memcmp inside the
    // subject. For "aab" and "ab" it is 1: the hit at 0 fails on the second byte, the search
    // resumes at 1 and succeeds there.
    const size_t last = subject.size() - needle.size();
    for (size_t at = from; at <= last;) {
        const void* hit = std::memchr(subject.data() + at, needle[0], last - at + 1);
        if (hit == nullptr) {
            take(1 + (last - at) / BYTES_PER_STEP);
            return NO_MATCH;
        }
        const size_t found = static_cast<size_t>(static_cast<const char*>(hit) - subject.data());
        // Charged for the bytes scanned to reach this hit plus a full comparison, even if memcmp
        // stops early, so many false hits of a long needle still use up the budget.
        take(1 + (found - at) / BYTES_PER_STEP + needle.size() / BYTES_PER_STEP);
        if (std::memcmp(subject.data() + found + 1, needle.data() + 1, needle.size() - 1) == 0) return found;
        at = found + 1;
    }
    return NO_MATCH;
}

size_t LuaPattern::MatchAt(size_t start, size_t first) {
    m_Level = 0;
    return Match(start, first);
}

LuaPattern::Value LuaPattern::CaptureValue(int i, size_t start, size_t end) const {
    // Without captures, index 0 stands for the whole match, so "%1" in a replacement works for a
    // pattern that has none; a higher index is an error.
    if (i >= m_Level) {
        if (i != 0) throw Malformed("invalid capture index %" + std::to_string(i + 1));
        return Value{false, 0, m_Subject.substr(start, end - start)};
    }
    const Capture& c = m_Captures[i];
    if (c.length == UNFINISHED) throw Malformed("unfinished capture");
    if (c.length == POSITION) return Value{true, c.start + 1, {}};
    return Value{false, 0, m_Subject.substr(c.start, static_cast<size_t>(c.length))};
}

// The innermost open capture is the one a ')' closes, hence the search from the top. Position
// captures are never open, so they are passed over.
int LuaPattern::CaptureToClose() const {
    for (int level = m_Level - 1; level >= 0; --level)
        if (m_Captures[level].length == UNFINISHED) return level;
    throw Malformed("invalid pattern capture");
}

// Returns the index just past the single-character item at p, where a repetition suffix may stand.
size_t LuaPattern::ClassEnd(size_t p) {
    const char c = P(p++);
    if (c == ESCAPE) {
        if (p == m_Pattern.size()) throw Malformed("malformed pattern (ends with '%')");
        return p + 1;
    }
    if (c == '[') {
        if (P(p) == '^') ++p;
        // Look for the closing ']'; an escaped one ("%]") does not close.
        do {
            Step();
            if (p == m_Pattern.size()) throw Malformed("malformed pattern (missing ']')");
            if (P(p++) == ESCAPE && p < m_Pattern.size()) ++p;
        } while (P(p) != ']');
        return p + 1;
    }
    return p;
}

// p is at the set's '[', end at its ']'.
bool LuaPattern::BracketClass(int c, size_t p, size_t end) {
    bool sig = true;
    if (P(p + 1) == '^') {
        sig = false;
        ++p;
    }
    while (++p < end) {
        Step();
        if (P(p) == ESCAPE) {
            ++p;
            if (MatchClass(c, Byte(P(p)))) return sig;
        } else if (P(p + 1) == '-' && p + 2 < end) {
            p += 2;
            if (Byte(P(p - 2)) <= c && c <= Byte(P(p))) return sig;
        } else if (Byte(P(p)) == c) {
            return sig;
        }
    }
    return !sig;
}

bool LuaPattern::SingleMatch(size_t s, size_t p, size_t ep) {
    // Failing at the end of the subject is also what stops the loops of MaxExpand and MinExpand.
    if (s >= m_Subject.size()) return false;
    const int c = Byte(m_Subject[s]);
    switch (P(p)) {
    case '.': return true;
    case ESCAPE: return MatchClass(c, Byte(P(p + 1)));
    case '[': return BracketClass(c, p, ep - 1);
    default: return Byte(P(p)) == c;
    }
}

// p is at the two delimiters after "%b". With "()" on "(a(b)c)" the depth goes 1, 2, 1, 0 and the
// result is 7, just past the last ')'.
size_t LuaPattern::Balance(size_t s, size_t p) {
    if (p + 1 >= m_Pattern.size()) throw Malformed("malformed pattern (missing arguments to '%b')");
    if (S(s) != P(p)) return NO_MATCH;
    const char open = P(p);
    const char close = P(p + 1);
    int depth = 1;
    while (++s < m_Subject.size()) {
        Step();
        // The closing delimiter is tested first, so when both are the same character the second
        // occurrence ends the match.
        if (m_Subject[s] == close) {
            if (--depth == 0) return s + 1;
        } else if (m_Subject[s] == open) {
            ++depth;
        }
    }
    return NO_MATCH;
}

size_t LuaPattern::MaxExpand(size_t s, size_t p, size_t ep) {
    size_t i = 0;
    while (SingleMatch(s + i, p, ep)) {
        Step();
        ++i;
    }
    // The longest run first, then one repetition less each time.
    for (;;) {
        // ep + 1 skips the suffix. For "a*ab" on "aaab" the run is 3 long; the rest fails at index
        // 3, then succeeds from index 2 and the match ends at 4.
        const size_t res = Match(s + i, ep + 1);
        if (res != NO_MATCH) return res;
        if (i == 0) return NO_MATCH;
        --i;
    }
}

// Tries the rest of the pattern before taking each further character, so the shortest run wins.
// The steps are counted by the Match call in every round.
size_t LuaPattern::MinExpand(size_t s, size_t p, size_t ep) {
    for (;;) {
        const size_t res = Match(s, ep + 1);
        if (res != NO_MATCH) return res;
        if (!SingleMatch(s, p, ep)) return NO_MATCH;
        ++s;
    }
}

size_t LuaPattern::StartCapture(size_t s, size_t p, ptrdiff_t what) {
    if (m_Level >= MAX_CAPTURES) throw Malformed("too many captures");
    m_Captures[m_Level] = Capture{s, what};
    ++m_Level;
    const size_t res = Match(s, p);
    // The rest of the pattern was matched inside this call, so on failure the capture is dropped
    // before the caller tries an alternative.
    if (res == NO_MATCH) --m_Level;
    return res;
}

size_t LuaPattern::EndCapture(size_t s, size_t p) {
    const int l = CaptureToClose();
    m_Captures[l].length = static_cast<ptrdiff_t>(s - m_Captures[l].start);
    const size_t res = Match(s, p);
    // Reopened on failure, so that another attempt further up can close it at a different place.
    if (res == NO_MATCH) m_Captures[l].length = UNFINISHED;
    return res;
}

size_t LuaPattern::BackReference(size_t s, int digit) {
    const int l = digit - '1';
    if (l < 0 || l >= m_Level || m_Captures[l].length == UNFINISHED) {
        throw Malformed("invalid capture index %" + std::to_string(l + 1));
    }
    // A position capture's length reads as huge here, as in the library: it never matches.
    const auto len = static_cast<size_t>(m_Captures[l].length);
    // The length is checked before memcmp so the comparison stays inside the subject.
    if (m_Subject.size() - s < len) return NO_MATCH;
    Step(1 + len / BYTES_PER_STEP);
    if (std::memcmp(m_Subject.data() + m_Captures[l].start, m_Subject.data() + s, len) != 0) return NO_MATCH;
    return s + len;
}

// The library's matcher, step for step; its tail calls are the loop's next round.
size_t LuaPattern::Match(size_t s, size_t p) {
    // Only nested calls use up depth, not rounds of the loop. Each way out of the loop must be a
    // break, never a return, so that the level is given back at the end.
    if (m_Depth-- == 0) throw Malformed("pattern too complex");
    for (;;) {
        Step();
        if (p == m_Pattern.size()) break;
        bool literal = false;
        switch (P(p)) {
        case '(': s = P(p + 1) == ')' ? StartCapture(s, p + 2, POSITION) : StartCapture(s, p + 1, UNFINISHED); break;
        case ')': s = EndCapture(s, p + 1); break;
        // An end anchor only as the pattern's last character; elsewhere it is an ordinary one.
        case '$':
            if (p + 1 != m_Pattern.size()) {
                literal = true;
                break;
            }
            s = s == m_Subject.size() ? s : NO_MATCH;
            break;
        case ESCAPE:
            switch (P(p + 1)) {
            case 'b':
                s = Balance(s, p + 2);
                if (s != NO_MATCH) {
                    p += 4;
                    continue;
                }
                break;
            case 'f': {
                p += 2;
                if (P(p) != '[') throw Malformed("missing '[' after '%f' in pattern");
                const size_t ep = ClassEnd(p);
                // The start of the subject counts as preceded by a zero byte, so "%f[%w]" matches
                // at a word that opens the subject. A frontier consumes nothing: p moves on and s
                // stays.
                const char previous = s == 0 ? '\0' : m_Subject[s - 1];
                if (!BracketClass(Byte(previous), p, ep - 1) && BracketClass(Byte(S(s)), p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = NO_MATCH;
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                s = BackReference(s, Byte(P(p + 1)));
                if (s != NO_MATCH) {
                    p += 2;
                    continue;
                }
                break;
            default: literal = true; break;
            }
            break;
        default: literal = true; break;
        }
        if (!literal) break;
        // A single-character class with its optional repetition suffix.
        const size_t ep = ClassEnd(p);
        const char suffix = P(ep);
        if (!SingleMatch(s, p, ep)) {
            // These suffixes allow zero repetitions, so the item is skipped; with '+' or no suffix
            // the match fails.
            if (suffix == '*' || suffix == '?' || suffix == '-') {
                p = ep + 1;
                continue;
            }
            s = NO_MATCH;
            break;
        }
        if (suffix == '?') {
            // Taking the character comes first; if the rest then fails, the loop goes on from the
            // same s as if the item were absent.
            const size_t res = Match(s + 1, ep + 1);
            if (res != NO_MATCH) {
                s = res;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (suffix == '+' || suffix == '*') {
            // For '+' the first repetition is already matched, so expansion starts one character
            // later and may add none.
            s = MaxExpand(suffix == '+' ? s + 1 : s, p, ep);
            break;
        }
        if (suffix == '-') {
            s = MinExpand(s, p, ep);
            break;
        }
        ++s;
        p = ep;
    }
    ++m_Depth;
    return s;
}

} // namespace engine
