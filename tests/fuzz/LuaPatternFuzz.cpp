// The sandbox's pattern functions must give exactly what the interpreter's stock ones give (values,
// their types and every error message) for any subject, pattern, start and replacement. The input
// is: a byte choosing the function, a byte for the start position, then the subject, the pattern
// and the replacement separated by 0xFF bytes. Inputs whose pattern could make the stock matcher
// backtrack for long (a long subject, many repetitions) are left out, so every run is short.
#include "engine/hotcode/LuaRuntime.h"

// The stock library is the reference the sandbox's functions are held to.
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t MAX_SUBJECT = 24;
constexpr size_t MAX_PATTERN = 48;
constexpr int MAX_REPETITIONS = 3;

constexpr const char* PROBE = R"(
local function show(ok, ...)
    local parts = { tostring(ok) }
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        parts[#parts + 1] = type(v) .. "=" .. tostring(v)
    end
    return table.concat(parts, "|")
end
local tableRepl = { a = "A", b = false, ["1"] = 1 }
local function Probe(kind, s, p, init, repl)
    if kind == 0 then return show(pcall(string.find, s, p, init)) end
    if kind == 1 then return show(pcall(string.find, s, p, init, true)) end
    if kind == 2 then return show(pcall(string.match, s, p, init)) end
    if kind == 3 then
        local out = {}
        local ok, err = pcall(function()
            for a, b in string.gmatch(s, p, init) do
                out[#out + 1] = show(true, a, b)
                if #out > 30 then break end
            end
        end)
        return tostring(ok) .. ":" .. table.concat(out, ";") .. (ok and "" or ":" .. tostring(err))
    end
    if kind == 4 then return show(pcall(string.gsub, s, p, repl, init)) end
    if kind == 5 then
        return show(pcall(string.gsub, s, p, function(a, b) return a and (tostring(a) .. tostring(b)) end))
    end
    return show(pcall(string.gsub, s, p, tableRepl))
end
return { Probe = { Probe = Probe } }
)";

// Repetition suffixes outside sets and escapes: what makes the stock matcher backtrack.
int Repetitions(std::string_view pattern) {
    int n = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%') {
            ++i;
        } else if (c == '*' || c == '+' || c == '-' || c == '?') {
            ++n;
        }
    }
    return n;
}

std::string RunStock(int kind, const std::string& s, const std::string& p, int init, const std::string& repl) {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        if (luaL_loadbufferx(state, PROBE, std::strlen(PROBE), "@main.lua", "t") != LUA_OK ||
            lua_pcall(state, 0, 1, 0) != LUA_OK)
            std::abort();
        lua_getfield(state, -1, "Probe");
        lua_getfield(state, -1, "Probe");
        lua_setglobal(state, "Probe");
        lua_settop(state, 0);
        return state;
    }();
    lua_getglobal(L, "Probe");
    lua_pushinteger(L, kind);
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    lua_pushinteger(L, init);
    lua_pushlstring(L, repl.data(), repl.size());
    if (lua_pcall(L, 5, 1, 0) != LUA_OK) std::abort();
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    std::string out(text, len);
    lua_settop(L, 0);
    return out;
}

std::string RunSandbox(int kind, const std::string& s, const std::string& p, int init, const std::string& repl) {
    static engine::LuaRuntime* runtime = [] {
        auto* r = new engine::LuaRuntime("fuzz");
        r->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", PROBE}}), "fuzz"));
        return r;
    }();
    const engine::LuaValues out = runtime->CallStatic("Probe", "Probe", {int64_t{kind}, s, p, int64_t{init}, repl});
    return std::get<std::string>(out.at(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] % 7;
    const int init = static_cast<int8_t>(data[1]) % 32;
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t first = rest.find('\xff');
    if (first == std::string_view::npos) return 0;
    const size_t second = rest.find('\xff', first + 1);
    const std::string subject(rest.substr(0, first));
    const std::string pattern(
        rest.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    const std::string repl(second == std::string_view::npos ? std::string_view() : rest.substr(second + 1));
    if (subject.size() > MAX_SUBJECT || pattern.size() > MAX_PATTERN || Repetitions(pattern) > MAX_REPETITIONS) {
        return 0;
    }
    const std::string stock = RunStock(kind, subject, pattern, init, repl);
    const std::string ours = RunSandbox(kind, subject, pattern, init, repl);
    if (stock != ours) {
        std::fprintf(stderr, "the sandbox differs from the library:\n  stock:   %s\n  sandbox: %s\n", stock.c_str(),
                     ours.c_str());
        std::abort();
    }
    return 0;
}
