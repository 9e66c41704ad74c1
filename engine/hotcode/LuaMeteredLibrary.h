// The library functions whose work the stock build does in C loops, where the interpreter's count
// hook never fires: string.find, match, gmatch and gsub (over LuaPattern), string.rep of empty
// strings, and table.insert, remove and move (which loop as far as a length or range a script
// names). Redone here with the stock ones' arguments, results and errors, each step charged to the
// running call's instruction budget, so a hostile pattern or range ends with the budget's error.
// Thread rule: main thread only. Lifetime: stateless; the functions live in the interpreter.
#pragma once

struct lua_State;

namespace engine {

class LuaMeteredLibrary {
public:
    // Replaces those functions in the string and table libraries, which must be open.
    static void Open(lua_State* L);
};

} // namespace engine
