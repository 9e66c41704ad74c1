// The binding table as the studio's reference, docs/LUA-API.md: per table and per kind of handle
// what a script calls, with its arguments, result and the native operation behind it; then what is
// deliberately left out, and why.
// Thread rule: single-threaded tool. Lifetime: stateless.
#pragma once

#include <string>

class LuaApiMarkdownWriter {
public:
    static std::string Write();
};
