// The library functions whose work the stock build does in C loops, out of the count hook's reach:
// string.find, match, gmatch, gsub (over LuaPattern), string.rep of empty strings, table.insert,
// remove and move. Redone with the stock ones' arguments, results and errors, each step charged to
// the running call's instruction budget. Thread rule: main thread only. Lifetime: stateless.
#pragma once

struct lua_State;

namespace engine {

class LuaMeteredLibrary {
public:
    // Replaces those functions in the string and table libraries, which must be open.
    static void Open(lua_State* L);
};

} // namespace engine
