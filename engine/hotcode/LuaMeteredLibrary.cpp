#include "engine/hotcode/LuaMeteredLibrary.h"

#include "engine/hotcode/LuaPattern.h"
#include "engine/hotcode/LuaSandbox.h"

#include <lua.hpp>

#include <array>
#include <cctype>
#include <cstring>
#include <string>

// The string functions keep the stock ones' order of argument checks, their results and their
// messages; errors are raised from the function the script called, so they carry the same
// position. A C++ exception of the matcher never reaches the interpreter: it is caught, and its
// message raised, once the matcher's frames are gone.

namespace engine {

namespace {

constexpr uint64_t BYTES_PER_STEP = 32;

size_t PositionFrom(lua_Integer pos, size_t len) {
    if (pos > 0) return static_cast<size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<size_t>(pos) + 1;
}

// Runs matcher work with what the call may still execute and charges what it took; a malformed
// pattern raises the library's message, work past the budget the budget's error.
template <class Fn>
auto Metered(lua_State* L, LuaPattern& pattern, Fn&& fn) -> decltype(fn()) {
    LuaState& state = StateOf(L);
    const uint64_t given = LuaSandbox::InstructionsLeft(state);
    pattern.Allow(given);
    decltype(fn()) result{};
    std::string malformed;
    bool spent = false;
    try {
        result = fn();
    } catch (const LuaPattern::StepsSpent&) {
        spent = true;
    } catch (const LuaPattern::Malformed& e) {
        malformed = e.what();
    }
    LuaSandbox::ChargeInstructions(L, state, spent ? given + 1 : given - pattern.StepsLeft());
    if (!malformed.empty()) {
        luaL_where(L, 1);
        lua_pushlstring(L, malformed.data(), malformed.size());
        malformed = std::string();
        lua_concat(L, 2);
        lua_error(L);
    }
    return result;
}

// The values of a match, at most one per capture: kept on the stack, a match costs no allocation.
struct Values {
    std::array<LuaPattern::Value, LuaPattern::MAX_CAPTURES> items{};
    int count = 0;
    const LuaPattern::Value* begin() const { return items.data(); }
    const LuaPattern::Value* end() const { return items.data() + count; }
    size_t size() const { return static_cast<size_t>(count); }
};

// The values of the last match from s to e: its captures, or the whole match when it has none and
// whole is asked for. Throws LuaPattern::Malformed for an unfinished capture.
Values ValuesOf(const LuaPattern& pattern, size_t s, size_t e, bool whole) {
    Values values;
    values.count = pattern.ValueCount(whole);
    for (int i = 0; i < values.count; ++i) values.items[static_cast<size_t>(i)] = pattern.CaptureValue(i, s, e);
    return values;
}

Values CollectValues(lua_State* L, LuaPattern& pattern, size_t s, size_t e, bool whole) {
    return Metered(L, pattern, [&] { return ValuesOf(pattern, s, e, whole); });
}

void PushValue(lua_State* L, const LuaPattern::Value& v) {
    if (v.isPosition) {
        lua_pushinteger(L, static_cast<lua_Integer>(v.position));
    } else {
        lua_pushlstring(L, v.text.data(), v.text.size());
    }
}

int PushValues(lua_State* L, const Values& values) {
    luaL_checkstack(L, static_cast<int>(values.size()), "too many captures");
    for (const LuaPattern::Value& v : values) PushValue(L, v);
    return static_cast<int>(values.size());
}

std::string_view View(const char* s, size_t len) { return {s, len}; }

int FindOrMatch(lua_State* L, bool find) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = PositionFrom(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || LuaPattern::IsPlain(View(p, lp)))) {
        LuaPattern plain(View(s, ls), {});
        const size_t at = Metered(L, plain, [&] {
            uint64_t steps = plain.StepsLeft();
            const size_t found = LuaPattern::FindPlain(View(s, ls), init, View(p, lp), steps);
            plain.Allow(steps);
            return found;
        });
        if (at != LuaPattern::NO_MATCH) {
            lua_pushinteger(L, static_cast<lua_Integer>(at + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(at + lp));
            return 2;
        }
        luaL_pushfail(L);
        return 1;
    }
    const bool anchor = lp > 0 && p[0] == '^';
    LuaPattern pattern(View(s, ls), anchor ? View(p + 1, lp - 1) : View(p, lp));
    // The whole scan is metered at once: nothing runs between its attempts.
    struct Found {
        size_t start = 0;
        size_t end = LuaPattern::NO_MATCH;
        Values values;
    };
    const Found found = Metered(L, pattern, [&] {
        size_t start = init;
        do {
            const size_t e = pattern.MatchAt(start);
            if (e != LuaPattern::NO_MATCH) return Found{start, e, ValuesOf(pattern, start, e, !find)};
        } while (start++ < ls && !anchor);
        return Found{};
    });
    if (found.end == LuaPattern::NO_MATCH) {
        luaL_pushfail(L);
        return 1;
    }
    if (!find) return PushValues(L, found.values);
    lua_pushinteger(L, static_cast<lua_Integer>(found.start + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(found.end));
    return PushValues(L, found.values) + 2;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int Match(lua_State* L) { return FindOrMatch(L, false); }

// ---- gmatch: the iterator keeps the subject and the pattern as upvalues, its place in a userdata ----

struct GmatchPlace {
    size_t next;
    size_t lastMatch;
};

int GmatchStep(lua_State* L) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    auto* place = static_cast<GmatchPlace*>(lua_touserdata(L, lua_upvalueindex(3)));
    LuaPattern pattern(View(s, ls), View(p, lp));
    struct Found {
        size_t end = LuaPattern::NO_MATCH;
        Values values;
    };
    const Found found = Metered(L, pattern, [&] {
        for (size_t src = place->next; src <= ls; ++src) {
            const size_t e = pattern.MatchAt(src);
            // An empty match where the last one ended would repeat it.
            if (e != LuaPattern::NO_MATCH && e != place->lastMatch) return Found{e, ValuesOf(pattern, src, e, true)};
        }
        return Found{};
    });
    if (found.end == LuaPattern::NO_MATCH) return 0;
    place->next = place->lastMatch = found.end;
    return PushValues(L, found.values);
}

int Gmatch(lua_State* L) {
    size_t ls = 0;
    luaL_checklstring(L, 1, &ls);
    luaL_checkstring(L, 2);
    size_t init = PositionFrom(luaL_optinteger(L, 3, 1), ls) - 1;
    lua_settop(L, 2);
    auto* place = static_cast<GmatchPlace*>(lua_newuserdatauv(L, sizeof(GmatchPlace), 0));
    if (init > ls) init = ls + 1;
    *place = GmatchPlace{init, LuaPattern::NO_MATCH};
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

// ---- gsub ----

struct Subject {
    const char* text;
    size_t length;
};

// The replacement string with its "%0".."%9" and "%%"; its length counts against the budget at
// every match, so a long one over many empty matches ends like any other runaway work.
void AddString(lua_State* L, LuaPattern& pattern, luaL_Buffer* b, const Subject& src, size_t s, size_t e) {
    size_t l = 0;
    const char* news = lua_tolstring(L, 3, &l);
    LuaSandbox::ChargeInstructions(L, 1 + l / BYTES_PER_STEP);
    const char* p = nullptr;
    while ((p = static_cast<const char*>(std::memchr(news, '%', l))) != nullptr) {
        LuaSandbox::ChargeInstructions(L, 1);
        luaL_addlstring(b, news, static_cast<size_t>(p - news));
        ++p;
        if (*p == '%') {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, src.text + s, e - s);
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            const int index = *p - '1';
            const LuaPattern::Value v = Metered(L, pattern, [&] { return pattern.CaptureValue(index, s, e); });
            if (v.isPosition) {
                lua_pushinteger(L, static_cast<lua_Integer>(v.position));
                luaL_addvalue(b);
            } else {
                luaL_addlstring(b, v.text.data(), v.text.size());
            }
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", '%');
        }
        l -= static_cast<size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Adds the replacement of the match from s to e; false when the original text stays.
bool AddValue(lua_State* L, LuaPattern& pattern, luaL_Buffer* b, const Subject& src, size_t s, size_t e, int tr) {
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = PushValues(L, CollectValues(L, pattern, s, e, true));
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE: {
        // Only the first capture is looked at (later ones may be unfinished without harm).
        PushValue(L, Metered(L, pattern, [&] { return pattern.CaptureValue(0, s, e); }));
        lua_gettable(L, 3);
        break;
    }
    default: AddString(L, pattern, b, src, s, e); return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, src.text + s, e - s);
        return false;
    }
    if (!lua_isstring(L, -1)) return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1)) != 0;
    luaL_addvalue(b);
    return true;
}

int Gsub(lua_State* L) {
    size_t srcl = 0;
    size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    const lua_Integer maxS = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = lp > 0 && p[0] == '^';
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const Subject subject{src, srcl};
    LuaPattern pattern(View(src, srcl), anchor ? View(p + 1, lp - 1) : View(p, lp));
    size_t at = 0;
    size_t lastMatch = LuaPattern::NO_MATCH;
    lua_Integer n = 0;
    bool changed = false;
    while (n < maxS) {
        const size_t e = Metered(L, pattern, [&] { return pattern.MatchAt(at); });
        if (e != LuaPattern::NO_MATCH && e != lastMatch) {
            ++n;
            changed = AddValue(L, pattern, &b, subject, at, e, tr) || changed;
            at = lastMatch = e;
        } else if (at < srcl) {
            luaL_addchar(&b, src[at++]);
        } else {
            break;
        }
        if (anchor) break;
    }
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src + at, srcl - at);
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

// string.rep loops once per copy even when the copies are empty, which no memory cap bounds.
int Rep(lua_State* L) {
    size_t l = 0;
    size_t lsep = 0;
    luaL_checklstring(L, 1, &l);
    luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &lsep);
    if (l + lsep == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// ---- table.insert, remove, move: as the stock ones, each element moved charged ----

constexpr int TAB_R = 1;
constexpr int TAB_W = 2;
constexpr int TAB_L = 4;

bool HasField(lua_State* L, const char* key, int n) {
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

// A table, or a value whose metatable offers what the operation needs.
void CheckTable(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & TAB_R) || HasField(L, "__index", ++n)) &&
        (!(what & TAB_W) || HasField(L, "__newindex", ++n)) && (!(what & TAB_L) || HasField(L, "__len", ++n))) {
        lua_pop(L, n);
    } else {
        luaL_checktype(L, arg, LUA_TTABLE);
    }
}

lua_Integer Length(lua_State* L, int arg, int what) {
    CheckTable(L, arg, what | TAB_L);
    return luaL_len(L, arg);
}

int Insert(lua_State* L) {
    const lua_Integer e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(Length(L, 1, TAB_R | TAB_W)) + 1u);
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
    case 2: break;
    case 3: {
        pos = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                      "position out of bounds");
        for (lua_Integer i = e; i > pos; --i) {
            LuaSandbox::ChargeInstructions(L, 1);
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int Remove(lua_State* L) {
    const lua_Integer size = Length(L, 1, TAB_R | TAB_W);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    // The library names argument 1 here, not the position's 2.
    if (pos != size) {
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    }
    lua_geti(L, 1, pos);
    for (; pos < size; ++pos) {
        LuaSandbox::ChargeInstructions(L, 1);
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

int Move(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    CheckTable(L, 1, TAB_R);
    CheckTable(L, tt, TAB_W);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        // Forward unless the ranges overlap with the destination after the source.
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; ++i) {
                LuaSandbox::ChargeInstructions(L, 1);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; --i) {
                LuaSandbox::ChargeInstructions(L, 1);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

void Replace(lua_State* L, const char* library, const char* name, lua_CFunction fn) {
    lua_getglobal(L, library);
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

void LuaMeteredLibrary::Open(lua_State* L) {
    Replace(L, LUA_STRLIBNAME, "find", Find);
    Replace(L, LUA_STRLIBNAME, "match", Match);
    Replace(L, LUA_STRLIBNAME, "gmatch", Gmatch);
    Replace(L, LUA_STRLIBNAME, "gsub", Gsub);
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "rep");
    lua_CFunction stockRep = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    lua_pushcfunction(L, stockRep);
    lua_pushcclosure(L, Rep, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    Replace(L, LUA_TABLIBNAME, "insert", Insert);
    Replace(L, LUA_TABLIBNAME, "remove", Remove);
    Replace(L, LUA_TABLIBNAME, "move", Move);
}

} // namespace engine
