// The binding table as a definitions file for the Lua language server: "---@meta", a "---@class"
// per table and per kind of handle with its fields, and every callable with its "---@param" and
// "---@return" lines, so an editor completes and checks what a script calls.
// Thread rule: single-threaded tool. Lifetime: stateless.
#pragma once

#include <string>

class LuaDefinitionsWriter {
public:
    static std::string Write();
};
