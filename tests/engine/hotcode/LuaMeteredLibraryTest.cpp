// The sandbox's own string.find, match, gmatch, gsub, rep and table.insert, remove, move: the same
// results and errors as the library's stock functions (run side by side in a plain interpreter on
// a table of cases and on seeded random patterns), and work that used to run unbounded in C ends
// at the instruction budget.
#include "engine/hotcode/LuaRuntime.h"

#include <gtest/gtest.h>

// The stock library is the reference the sandbox's functions are held to.
#include <lua.hpp>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {
namespace {

// Each probe runs one library call under pcall and describes every value it gave (type and text),
// so two interpreters can be compared by one string. The same chunk, under the same name, runs in
// both, so error positions agree too.
constexpr const char* PROBE = R"(
local function show(ok, ...)
    local parts = { tostring(ok) }
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        parts[#parts + 1] = type(v) .. "=" .. tostring(v)
    end
    return table.concat(parts, "|")
end
local function each(s, p, init)
    local out = {}
    local ok, err = pcall(function()
        for a, b, c in string.gmatch(s, p, init) do
            out[#out + 1] = show(true, a, b, c)
            if #out > 40 then break end
        end
    end)
    return tostring(ok) .. ":" .. table.concat(out, ";") .. (ok and "" or ":" .. tostring(err))
end
local tableRepl = { a = "A", ab = false, [1] = "one", x = 7, y = {} }
local function Probe(kind, s, p, a, b)
    if kind == "find" then return show(pcall(string.find, s, p, a, b)) end
    if kind == "match" then return show(pcall(string.match, s, p, a)) end
    if kind == "gmatch" then return each(s, p, a) end
    if kind == "gsub" then return show(pcall(string.gsub, s, p, a, b)) end
    if kind == "gsubf" then
        return show(pcall(string.gsub, s, p, function(...)
            local n = select("#", ...)
            if n == 0 then return nil end
            local first = ...
            if first == "x" then return false end
            local t = {}
            for i = 1, n do t[i] = tostring((select(i, ...))) end
            return "<" .. table.concat(t, ",") .. ">"
        end, a))
    end
    if kind == "gsubt" then return show(pcall(string.gsub, s, p, tableRepl, a)) end
    if kind == "rep" then return show(pcall(string.rep, s, a, p)) end
    local t = { "a", "b", "c", "d" }
    if kind == "insert" then
        local ok, e = pcall(table.insert, t, a, b)
        return tostring(ok) .. ":" .. table.concat(t, ",") .. ":" .. tostring(e)
    end
    if kind == "remove" then
        local ok, e = pcall(table.remove, t, a)
        return tostring(ok) .. ":" .. table.concat(t, ",") .. ":" .. tostring(e)
    end
    if kind == "move" then
        local ok, e = pcall(table.move, t, a, b, tonumber(p) or p)
        local shown = {}
        for i = -1, 10 do shown[#shown + 1] = tostring(t[i]) end
        return tostring(ok) .. ":" .. table.concat(shown, ",") .. ":" .. (ok and "" or tostring(e))
    end
    error("unknown probe " .. kind)
end
return { Probe = { Probe = Probe } }
)";

// An argument of a probe: absent (nil), a string or an integer.
struct Arg {
    // NIL is the default, so an argument left out of a Call reaches Probe as nil. The text and
    // number fields are read only under their own kind.
    enum { NIL, TEXT, NUMBER } kind = NIL;
    std::string text;
    int64_t number = 0;
};
// T and N keep the table rows short: T("0") is passed to Lua as a string and N(0) as an integer,
// so a row decides which type the library function sees.
Arg T(std::string s) { return {Arg::TEXT, std::move(s), 0}; }
Arg N(int64_t n) { return {Arg::NUMBER, {}, n}; }

// One row of the comparison. The kind picks the branch in Probe, and that branch decides what the
// rest means: for "rep" the pattern is the separator and a the count, for "move" the pattern is
// the target index written as text, and for "gsubf" and "gsubt" a is the replacement limit. So
// {"move", "", "2", N(1), N(3)} runs table.move(t, 1, 3, 2) and turns a,b,c,d into a,a,b,c.
struct Call {
    // The random test fills the fields one at a time and needs an empty Call; the constructor
    // below would otherwise suppress this one.
    Call() = default;
    // The two defaulted arguments let a row stop after the pattern; whatever is left out becomes a
    // NIL Arg.
    Call(std::string k, std::string s, std::string p, Arg first = {}, Arg second = {})
        : kind(std::move(k)), subject(std::move(s)), pattern(std::move(p)), a(std::move(first)), b(std::move(second)) {}
    std::string kind, subject, pattern;
    Arg a, b;
};

// The reference side of the comparison: a bare Lua state with the full standard library and no
// limits. It owns the state and closes it in the destructor, which is why copying is deleted; a
// copy would close the same state twice.
class StockInterpreter {
public:
    StockInterpreter() : m_L(luaL_newstate()) {
        luaL_openlibs(m_L);
        // The leading "@" marks the chunk name as a file name, so messages start with "main.lua:"
        // and a line number, as they do for the sandbox's entry file of that name. Mode "t"
        // accepts source text only.
        if (luaL_loadbufferx(m_L, PROBE, std::strlen(PROBE), "@main.lua", "t") != LUA_OK ||
            lua_pcall(m_L, 0, 1, 0) != LUA_OK) {
            throw std::runtime_error(lua_tostring(m_L, -1));
        }
        // The chunk left a table of classes on the stack. The first lookup gets the class table
        // and the second the function inside it, each taken from the value on top.
        lua_getfield(m_L, -1, "Probe");
        lua_getfield(m_L, -1, "Probe");
        // luaL_ref pops the function and anchors it in the registry, so it survives both the
        // clearing of the stack below and garbage collection between runs.
        m_Probe = luaL_ref(m_L, LUA_REGISTRYINDEX);
        lua_settop(m_L, 0);
    }
    ~StockInterpreter() { lua_close(m_L); }
    StockInterpreter(const StockInterpreter&) = delete;
    StockInterpreter& operator=(const StockInterpreter&) = delete;

    // Calls Probe with exactly five arguments and returns its one string. The order of kind,
    // subject, pattern, a, b must match SandboxInterpreter::Run, or the two would be answering
    // different questions.
    std::string Run(const Call& c) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_Probe);
        // Pushing with an explicit length keeps zero bytes inside subjects and patterns; a push of
        // a C string would cut "a\0b" to "a".
        for (const std::string& s : {c.kind, c.subject, c.pattern}) lua_pushlstring(m_L, s.data(), s.size());
        for (const Arg& a : {c.a, c.b}) {
            if (a.kind == Arg::TEXT) {
                lua_pushlstring(m_L, a.text.data(), a.text.size());
            } else if (a.kind == Arg::NUMBER) {
                lua_pushinteger(m_L, a.number);
            } else {
                // An absent argument is pushed as nil rather than skipped, because lua_pcall below
                // is told to expect five arguments and b must not slide into the place of a.
                lua_pushnil(m_L);
            }
        }
        if (lua_pcall(m_L, 5, 1, 0) != LUA_OK) return std::string("probe failed: ") + lua_tostring(m_L, -1);
        size_t len = 0;
        // The pointer belongs to the Lua string and is good only while that string is reachable,
        // so the text is copied, with its length, before the stack is cleared.
        const char* text = lua_tolstring(m_L, -1, &len);
        std::string out(text, len);
        lua_settop(m_L, 0);
        return out;
    }

private:
    lua_State* m_L;
    // Registry reference to the Probe function, fetched anew by each Run.
    int m_Probe = LUA_NOREF;
};

// The side under test: the same chunk loaded through LuaRuntime, so Probe's calls reach the
// sandbox's versions of the library functions. It offers the same Run as StockInterpreter, and the
// answers can be compared directly.
class SandboxInterpreter {
public:
    SandboxInterpreter() {
        // The archive is built in memory with the chunk as "main.lua". The chunk returns { Probe =
        // { Probe = Probe } }, which makes the function reachable as class Probe, method Probe.
        m_Runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", PROBE}}), "t"));
    }
    std::string Run(const Call& c) {
        LuaValues args{c.kind, c.subject, c.pattern};
        for (const Arg& a : {c.a, c.b}) {
            if (a.kind == Arg::TEXT) {
                args.emplace_back(a.text);
            } else if (a.kind == Arg::NUMBER) {
                args.emplace_back(a.number);
            } else {
                // std::monostate stands for nil and holds the argument's position, matching the
                // lua_pushnil on the stock side.
                args.emplace_back(std::monostate{});
            }
        }
        // A Lua error, a missing result (at) or a result that is not a string (std::get) all
        // throw, and turn into text here. The comparison then shows a mismatch for that row and
        // the remaining rows still run.
        try {
            return std::get<std::string>(m_Runtime.CallStatic("Probe", "Probe", args).at(0));
        } catch (const std::exception& e) {
            return std::string("probe failed: ") + e.what();
        }
    }

private:
    LuaRuntime m_Runtime{"test.bytes"};
};

// Writes a call for the failure trace, for example find("abcabc", "b", 3, nil). Strings are not
// escaped, so control characters appear raw.
std::string Describe(const Call& c) {
    auto arg = [](const Arg& a) {
        return a.kind == Arg::NIL    ? std::string("nil")
               : a.kind == Arg::TEXT ? "\"" + a.text + "\""
                                     : std::to_string(a.number);
    };
    return c.kind + "(\"" + c.subject + "\", \"" + c.pattern + "\", " + arg(c.a) + ", " + arg(c.b) + ")";
}

TEST(LuaMeteredLibraryTest, PatternFunctionsGiveWhatTheStockLibraryGives) {
    // The length is given because construction from a plain literal would stop at the zero byte
    // and leave just "a".
    const std::string nul("a\0b", 3);
    // Rows carry no expected result, since the stock interpreter's answer is the expectation; a
    // new row needs only the call. The compared text includes error messages, because Probe shows
    // what pcall returned. For example, {"find", "abcabc", "b", N(3)} skips the "b" at 2 and gives
    // "true|number=5|number=5" on both sides.
    const std::vector<Call> cases = {
        // Classes, sets and ranges, negated and escaped.
        {"find", "hello world 42", "%a+"},
        {"find", "hello world 42", "%d+"},
        {"find", "hello world 42", "%s%a"},
        {"match", "x=1, y=22", "%w+=(%d+)"},
        {"match", "UPPER lower", "%u+"},
        {"match", "UPPER lower", "%L+"},
        {"match", "a.b-c", "%p"},
        {"match", "\t\r\n x", "%c+"},
        {"match", "0x1F!", "%x+"},
        {"match", "abc]def", "[%]]"},
        {"match", "abc-def", "[a-c%-]+"},
        {"match", "abc-def", "[^a-c]+"},
        {"match", "^caret", "[%^c]+"},
        {"match", "a-b", "[a-]+"},
        {"match", "-a", "[-a]+"},
        {"match", "]x", "[]x]+"},
        {"match", "z9", "[%w_]+"},
        {"match", "azAZ", "[%z]"},
        {"match", "key = value", "^(%w+)%s*=%s*(%w+)$"},
        // Repetition: greedy, lazy, optional, one or more.
        {"match", "<a><b>", "<(.*)>"},
        {"match", "<a><b>", "<(.-)>"},
        {"match", "color colour", "colou?r"},
        {"find", "aaab", "a+b"},
        {"find", "b", "a*b"},
        {"find", "b", "a-b"},
        {"find", "xyz", "x?y?z?w?"},
        // Anchors, and "^" or "$" where they are plain characters.
        {"find", "abc", "^b"},
        {"find", "abc", "c$"},
        {"find", "a$c", "$c"},
        {"find", "a^c", "a^"},
        {"find", "abc", "^"},
        {"find", "abc", "$"},
        {"find", "", ""},
        {"match", "", "()"},
        // Captures: nested, positions, back references.
        {"match", "hello world", "((%a+) (%a+))"},
        {"match", "hello", "()ll()"},
        {"find", "hello", "(l)(l)"},
        {"find", "hello", "()"},
        {"match", "abcabc", "(abc)%1"},
        {"match", "xyyx", "(.)(.)%2%1"},
        {"match", "aa", "()%1"},
        {"match", "abab", "((a)b)%1"},
        // Balance and frontier.
        {"match", "f(a(b)c) d", "%b()"},
        {"match", "((x)", "%b()"},
        {"match", "[[x]]", "%b[]"},
        {"find", "THE (quick) fox", "%f[%a]%a+"},
        {"find", "THE (quick) fox", "%f[%l]%a+"},
        {"match", "hello world", "%f[%w]%w+%f[%W]"},
        {"find", "abc", "%f[%z]"},
        {"find", "x", "%f[^%z]"},
        // Start positions, negative and past the end; plain finds and special characters.
        {"find", "abcabc", "b", N(3)},
        {"find", "abcabc", "b", N(-2)},
        {"find", "abcabc", "b", N(-100)},
        {"find", "abcabc", "", N(7)},
        {"find", "abcabc", "", N(8)},
        {"find", "abcabc", "", N(0)},
        {"find", "a.b.c", ".", N(1), T("plain")},
        {"find", "a+b", "+", N(1), T("plain")},
        {"find", "a+b", "a+b"},
        {"find", "aaaaab", "aab"},
        {"find", nul + "xyz", "b"},
        {"find", nul, std::string("\0", 1)},
        {"match", nul, std::string("%z", 2)},
        {"match", nul, std::string("[\0]", 3)},
        {"match", "abc", "b", N(-1)},
        {"match", "abc", "(b)", N(2)},
        {"match", "abc", "^(b)", N(2)},
        // Malformed patterns and bad references: the library's messages.
        {"find", "abc", "%"},
        {"find", "abc", "[a"},
        {"find", "abc", "[]"},
        {"find", "abc", "[^"},
        {"find", "abc", "[a%"},
        {"find", "abc", "%b"},
        {"find", "abc", "%ba"},
        {"find", "abc", "%f"},
        {"find", "abc", "%fa"},
        {"find", "abc", "(()"},
        {"find", "abc", "a)"},
        {"match", "abc", "(a"},
        {"find", "abc", "%1"},
        {"find", "abc", "(a%1)"},
        {"find", "abc", "%0"},
        {"find", "abc", std::string(33, '(') + "a" + std::string(33, ')')},
        {"find", std::string(300, 'a'), std::string(250, '(') + std::string(250, ')')},
        {"find", "a.c", ".", N(2), N(0)},
        // gmatch: every match, empty ones not twice in a row, a start, "^" as a plain character.
        {"gmatch", "one two  three", "%a+"},
        {"gmatch", "k1=v1, k2=v2", "(%w+)=(%w+)"},
        {"gmatch", "abc", ""},
        {"gmatch", "abc", "()"},
        {"gmatch", "a,b,,c", "([^,]*)"},
        {"gmatch", "hello", "l*"},
        {"gmatch", "^a^a", "^a"},
        {"gmatch", "abcabc", "b", N(3)},
        {"gmatch", "abc", ".", N(10)},
        {"gmatch", "abc", ".", N(-1)},
        {"gmatch", "abc", "[a"},
        {"gmatch", "abc", "(a"},
        // gsub: replacement strings, functions, tables, counts, anchors.
        {"gsub", "hello world", "o", T("0")},
        {"gsub", "hello world", "(%w+)", T("<%1>")},
        {"gsub", "hello world", "%w+", T("%0 %0")},
        {"gsub", "hello", "", T("-")},
        {"gsub", "hello", "l*", T("-")},
        {"gsub", "hello", "()", T("%1")},
        {"gsub", "abc", "%w", T("%%")},
        {"gsub", "abc", "%w", T("%2")},
        {"gsub", "abc", "(%w)", T("%2")},
        {"gsub", "abc", "%w", T("%")},
        {"gsub", "abc", "%w", T("%x")},
        {"gsub", "abc", "%w", N(7)},
        {"gsub", "abc abc", "b", T("B"), N(1)},
        {"gsub", "abc abc", "b", T("B"), N(0)},
        {"gsub", "abc abc", "b", T("B"), N(-1)},
        {"gsub", "abc abc", "^a", T("A")},
        {"gsub", "abc", "^", T(">")},
        {"gsub", "abc", "$", T("<")},
        {"gsub", "abc", "(a(", T("x")},
        {"gsubf", "a b x c", "%a"},
        {"gsubf", "k=v, x=y", "(%w+)=(%w+)"},
        {"gsubf", "abc", "()b()"},
        {"gsubf", "abc", "b", N(0)},
        {"gsubt", "a ab b x y", "%a+"},
        {"gsubt", "a1b", "%d"},
        {"gsubt", "ax", "(a)(x"},
        // rep, with and without separators, nothing at all.
        {"rep", "ab", "", N(3)},
        {"rep", "ab", ",", N(3)},
        {"rep", "", "", N(5)},
        {"rep", "", ",", N(3)},
        {"rep", "ab", "", N(0)},
        {"rep", "ab", "", N(-2)},
        // insert, remove and move within and outside the table's bounds.
        {"insert", "", "", N(1), T("x")},
        {"insert", "", "", N(5), T("x")},
        {"insert", "", "", N(6), T("x")},
        {"insert", "", "", N(0), T("x")},
        {"remove", "", "", N(1)},
        {"remove", "", "", N(4)},
        {"remove", "", "", N(5)},
        {"remove", "", "", N(6)},
        {"remove", "", "", N(0)},
        {"move", "", "2", N(1), N(3)},
        {"move", "", "1", N(2), N(4)},
        {"move", "", "-1", N(1), N(4)},
        {"move", "", "1", N(3), N(2)},
        {"move", "", "x", N(1), N(2)},
        {"move", "", "1", N(-9223372036854775807 - 1), N(1)},
        {"move", "", "9223372036854775807", N(1), N(2)},
    };
    // One interpreter of each sort serves the whole table. Rows do not affect each other: Probe
    // builds its list a,b,c,d anew for each call and only reads tableRepl.
    StockInterpreter stock;
    SandboxInterpreter sandbox;
    for (const Call& c : cases) {
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(sandbox.Run(c), stock.Run(c));
    }
}

// Random patterns built from the pattern language's pieces, on short subjects so the stock
// matcher's backtracking stays small; a fixed seed keeps the run the same every time.
TEST(LuaMeteredLibraryTest, RandomPatternsGiveWhatTheStockLibraryGives) {
    // Unfinished pieces such as "(", "%" and "[" are in the list on purpose of coverage: they join
    // with whatever follows, so "%" then "a" makes "%a", while others leave a malformed pattern
    // whose error message is compared too.
    const std::vector<std::string> atoms = {"a",      "b", ".", "%a", "%d", "%s", "%W", "[ab]", "[^a]", "[a-c]", "%b()",
                                            "%f[%a]", "(", ")", "()", "%1", "^",  "$",  "%",    "[",    "]",     "-"};
    // The empty entry appears three times, so a draw leaves a piece unrepeated three times in
    // seven.
    const std::vector<std::string> suffixes = {"", "", "", "*", "+", "-", "?"};
    const std::string letters = "ab1 ()c";
    const std::vector<std::string> kinds = {"find", "match", "gmatch", "gsub", "gsubf"};
    // The standard fixes the output sequence of std::mt19937 for a given seed, and the code takes
    // remainders of the raw numbers. The library's distributions would not give the same patterns
    // on every platform.
    std::mt19937 random(20240611);
    StockInterpreter stock;
    SandboxInterpreter sandbox;
    for (int round = 0; round < 20000; ++round) {
        Call c;
        c.kind = kinds[random() % kinds.size()];
        const size_t length = random() % 10;
        for (size_t i = 0; i < length; ++i) c.subject += letters[random() % letters.size()];
        const size_t pieces = 1 + random() % 5;
        // The repeated counter limits a pattern to three drawn suffixes. Each repetition
        // multiplies the ways to backtrack, and the stock side has no budget to stop it.
        for (size_t i = 0, repeated = 0; i < pieces; ++i) {
            c.pattern += atoms[random() % atoms.size()];
            if (repeated < 3) {
                const std::string& suffix = suffixes[random() % suffixes.size()];
                repeated += suffix.empty() ? 0 : 1;
                c.pattern += suffix;
            }
        }
        // A plain gsub needs a replacement: the whole match, or the first capture. In a pattern
        // without captures "%1" also means the whole match. The "gsubf" kind brings its own
        // function and needs nothing here.
        if (c.kind == "gsub") c.a = T(random() % 2 ? "<%0>" : "%1");
        // One round in four sets a start position from -4 (0 - 4) to 7 (11 - 4), which falls
        // before, inside and past subjects of at most nine characters. The rfind test is a check
        // for the prefix "gsub"; for those kinds a is not a start position and stays as it is.
        if (random() % 4 == 0) c.a = c.kind.rfind("gsub", 0) == 0 ? c.a : N(static_cast<int64_t>(random() % 12) - 4);
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(sandbox.Run(c), stock.Run(c));
        // Stops at the first difference, so the output shows one failing pattern rather than
        // thousands of them.
        if (HasFailure()) break;
    }
}

// Each body would keep one library function busy far beyond the budget. The script wraps it in
// pcall and then calls Host.WentOn, so the test can tell an error that ends the whole call from
// one the script managed to catch.
TEST(LuaMeteredLibraryTest, WorkThatRanUnboundedInCEndsAtTheBudgetEvenUnderPcall) {
    const struct {
        const char* name;
        // The bodies are slow without producing much data, so the budget and not memory has to end
        // them: on 100000 open brackets "%b()" scans to the end from each start, about 5 billion
        // steps, and the "%0" replacements insert empty matches. The balance row uses the
        // delimiter R"x( because its text contains )" and would end a plain raw string early.
        const char* body;
    } cases[] = {
        {"find", R"(string.find(string.rep("a", 5000), string.rep(".-", 12) .. "b"))"},
        {"match", R"(string.match(string.rep("a", 5000), string.rep("a*", 12) .. "b"))"},
        {"gmatch", R"(for _ in string.gmatch(string.rep("a", 5000), string.rep(".-", 12) .. "b") do end)"},
        {"gsub", R"(string.gsub(string.rep("a", 5000), string.rep(".-", 12) .. "b", "x"))"},
        {"gsub of a long replacement over empty matches",
         R"(string.gsub(string.rep("a", 100000), "", string.rep("%0", 100000)))"},
        {"a long set at every position",
         R"(string.find(string.rep("a", 100000), "[" .. string.rep("b", 100000) .. "]"))"},
        {"balance", R"x(string.find(string.rep("(", 100000), "%b()"))x"},
        {"plain find", R"(string.find(string.rep("a", 1000000), string.rep("a", 100000) .. "b", 1, true))"},
        {"move", R"(table.move({}, 1, 1 << 50, 1))"},
        {"insert", R"(table.insert(setmetatable({}, {__len = function() return 1 << 50 end}), 1, "x"))"},
        {"remove", R"(table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1))"},
    };
    LuaLimits limits;
    // This number appears again in the message expected below; change the two together.
    limits.instructionsPerCall = 1'000'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body becomes the inside of an anonymous function under pcall. Quick does almost
        // nothing and serves to show that the runtime still works afterwards.
        const std::string source = std::string("local C = {}\nfunction C.Run()\n  pcall(function() ") + c.body +
                                   " end)\n  Host.WentOn()\nend\nfunction C.Quick() return 1 end\nreturn { C = C }\n";
        // A new runtime for each case, so nothing left by one exhausted call can influence the
        // next case.
        LuaRuntime runtime("test.bytes", limits);
        bool wentOn = false;
        runtime.SetFunction("Host.WentOn", [&](const LuaValues&) {
            wentOn = true;
            return LuaValues{};
        });
        runtime.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", source}}), "t"));
        try {
            runtime.CallStatic("C", "Run");
            // Reaching this line means the budget error never came out to the host, even if the
            // work itself was cut short.
            ADD_FAILURE() << "the call returned";
        } catch (const LuaError& e) {
            EXPECT_NE(std::string(e.what()).find("instruction budget of 1000000 instructions exceeded"),
                      std::string::npos)
                << e.what();
        }
        // Had pcall swallowed the budget error, the script would have gone on to Host.WentOn and
        // set the flag.
        EXPECT_FALSE(wentOn);
        // The next call has a budget of its own.
        EXPECT_NO_THROW(runtime.CallStatic("C", "Quick"));
    }
}

// The counterpart to the test above: 1 << 50 repetitions of an empty string need no work, so the
// call must succeed under the same budget. A loop charged per repetition would use up the million
// long before the end.
TEST(LuaMeteredLibraryTest, ARepOfNothingIsEmptyAtOnceHoweverManyTimes) {
    LuaLimits limits;
    limits.instructionsPerCall = 1'000'000;
    LuaRuntime runtime("test.bytes", limits);
    runtime.Load(LuaModuleArchive::Parse(
        LuaModuleArchive::Build(
            {{"main.lua",
              R"(return { C = { Run = function() return string.rep("", 1 << 50), string.rep("", 1 << 50, "") end } })"}}),
        "t"));
    // Both forms are checked, with the separator left out and with an explicitly empty one; each
    // must give an empty string, not nil.
    EXPECT_EQ(runtime.CallStatic("C", "Run"), (LuaValues{std::string(), std::string()}));
}

} // namespace
} // namespace engine
