// The binding table as a luacheck configuration: the sandbox's standard library (Lua 5.4 without
// what scripts do not get) and every global table with its fields, assignable where the binding
// is, so a script that calls a name the launcher does not have fails the check.
// Thread rule: single-threaded tool. Lifetime: stateless.
#pragma once

#include <string>

class LuaCheckConfigWriter {
public:
    static std::string Write();
};
