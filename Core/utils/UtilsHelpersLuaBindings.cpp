/*
 * Exposes number formatting, version packing, card image names and the unregister call to Lua by
 * wrapping static functions of Utils in lambdas. Register files Bind with the engine, and Bind
 * installs the two groups of functions when it is run against an interpreter. The lambdas keep no
 * state; integer arguments pass a range check before they are narrowed.
 */
#include "Core/utils/UtilsHelpersLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaValues;

constexpr int64_t UINT32_TOP = std::numeric_limits<uint32_t>::max();
constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_TOP = std::numeric_limits<int32_t>::max();

void BindFormatting(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils._GMoneyFormatDouble", [](const LuaValues& args) {
        return LuaValues{Utils::_GMoneyFormatDouble(LuaArgs::Number(args, 0, "Utils._GMoneyFormatDouble"))};
    });
    lua.SetFunction("Utils.VersionValue", [](const LuaValues& args) {
        const std::string where = "Utils.VersionValue";
        uint32_t parts[4];
        for (size_t i = 0; i < 4; ++i)
            parts[i] = static_cast<uint32_t>(LuaArgs::Integer(args, i, 0, UINT32_TOP, where));
        // The unsigned result is widened to 64 bits, so a first part of 128 or more still reaches
        // Lua as a positive number. Parts 1, 2, 3, 4 give 16909060.
        return LuaValues{int64_t{Utils::VersionValue(parts[0], parts[1], parts[2], parts[3])}};
    });
    // A key with no card gives an empty string, not an error. Key 17 is suit 1, value 1 and gives
    // "Card201".
    lua.SetFunction("Utils.GetCardSpriteValue", [](const LuaValues& args) {
        const int64_t key = LuaArgs::Integer(args, 0, INT32_LOW, INT32_TOP, "Utils.GetCardSpriteValue");
        return LuaValues{Utils::GetCardSpriteValue(static_cast<int32_t>(key))};
    });
    lua.SetFunction("Utils.GetCardSpritePath", [](const LuaValues&) { return LuaValues{Utils::GetCardSpritePath()}; });
}

void BindCalls(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.UnRegisterAll", [](const LuaValues&) {
        Utils::UnRegisterAll();
        return LuaValues{};
    });
}

void Bind(engine::LuaRuntime& lua) {
    BindFormatting(lua);
    BindCalls(lua);
}

} // namespace

void UtilsHelpersLuaBindings::Register() { engine::LuaBindings::Add("utils.helpers", Bind); }
