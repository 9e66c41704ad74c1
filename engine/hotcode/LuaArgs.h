// Reading the arguments a script passed to a host function, with errors that name the function
// and the argument's position, so a wrong call reads as such in the script's trace.
// Thread rule: any. Lifetime: static functions.
#pragma once

#include "engine/hotcode/LuaRuntime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class LuaArgs {
public:
    static const std::string& String(const LuaValues& args, size_t index, const std::string& where);
    // The string, or absent for nil and a missing argument.
    static std::string StringOr(const LuaValues& args, size_t index, const std::string& absent,
                                const std::string& where);
    static bool Bool(const LuaValues& args, size_t index, const std::string& where);
    static bool OptionalBool(const LuaValues& args, size_t index, bool absent, const std::string& where);
    // An integer, or a number with no fraction, within [min, max].
    static int64_t Integer(const LuaValues& args, size_t index, int64_t min, int64_t max, const std::string& where);
    static double Number(const LuaValues& args, size_t index, const std::string& where);
    // A list of strings ({"a", "b"}): a table of items only, each a string.
    static std::vector<std::string> StringList(const LuaValues& args, size_t index, const std::string& where);
    // A function, or null for nil and a missing argument.
    static LuaFunctionPtr OptionalFunction(const LuaValues& args, size_t index, const std::string& where);

private:
    [[noreturn]] static void Refuse(size_t index, const char* expected, const std::string& where);
};

} // namespace engine
