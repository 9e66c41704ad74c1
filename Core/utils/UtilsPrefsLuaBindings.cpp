/*
 * Gives scripts the preference calls of Utils with checks in front. A call first takes its key
 * through KeyArg, then its value or fallback; one that changes the store must also pass
 * CheckWritable before Utils is touched, so a refused call leaves the store as it was. Reads skip
 * CheckWritable, which is why the protected key can still be read. No state is kept here: the
 * limits are measured against the store's usage at the time of each call.
 */
#include "Core/utils/UtilsPrefsLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/prefs/PlayerPrefs.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaValue;
using engine::LuaValues;

// Script integers are 64-bit, so the bounds are held in that width and compared before a value is
// narrowed to int.
constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_TOP = std::numeric_limits<int32_t>::max();

// The limit counts bytes, not characters, and includes its end: a key of 1024 bytes passes and one
// of 1025 is refused. Reads are held to it as well as writes.
const std::string& KeyArg(const LuaValues& args, const std::string& where) {
    const std::string& key = LuaArgs::String(args, 0, where);
    if (key.size() > UtilsPrefsLuaBindings::MAX_KEY_BYTES) {
        throw std::invalid_argument(where + ": argument 1 must be a key of at most " +
                                    std::to_string(UtilsPrefsLuaBindings::MAX_KEY_BYTES) + " bytes");
    }
    return key;
}

// A key a script may change: not the protected one, and a new one only while the store has room.
void CheckWritable(const std::string& key, const std::string& where, size_t valueBytes) {
    // This test stands first, so the protected key is refused whatever the value's size or the
    // room left in the store.
    if (key == UtilsPrefsLuaBindings::PROTECTED_KEY) {
        throw std::invalid_argument(where + ": \"" + key +
                                    "\" is the launcher's record of the newest signed content; scripts read it only");
    }
    if (valueBytes > UtilsPrefsLuaBindings::MAX_VALUE_BYTES) {
        throw std::invalid_argument(where + ": argument 2 must be a value of at most " +
                                    std::to_string(UtilsPrefsLuaBindings::MAX_VALUE_BYTES) + " bytes");
    }
    const engine::PlayerPrefsUsage usage = engine::PlayerPrefs::Usage();
    const bool isNew = !Utils::HasKey(key);
    // The count matters for a new key alone. With 9,999 keys held one more is accepted; with
    // 10,000 a new key is refused, but the value of an existing one can still be changed.
    if (isNew && usage.keys >= UtilsPrefsLuaBindings::MAX_STORE_KEYS) {
        throw std::runtime_error(where + ": the preference store holds " + std::to_string(usage.keys) +
                                 " keys already; delete some first");
    }
    // The limit of 16,777,216 bytes may be reached but not passed: with 16,777,200 held, a new key
    // of 6 bytes and a value of 10 just fit, and a value of 11 is refused.
    if (usage.bytes + key.size() + valueBytes > UtilsPrefsLuaBindings::MAX_STORE_BYTES) {
        throw std::runtime_error(where + ": the preference store would hold more than " +
                                 std::to_string(UtilsPrefsLuaBindings::MAX_STORE_BYTES) + " bytes");
    }
}

void BindStrings(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.SetString", [](const LuaValues& args) {
        const std::string where = "Utils.SetString";
        const std::string& key = KeyArg(args, where);
        const std::string& value = LuaArgs::String(args, 1, where);
        CheckWritable(key, where, value.size());
        Utils::SetString(key, value);
        return LuaValues{};
    });
    lua.SetFunction("Utils.GetString", [](const LuaValues& args) {
        const std::string where = "Utils.GetString";
        const std::string& key = KeyArg(args, where);
        // Stays empty when the fallback is missing or nil, which differs from an empty text: the
        // result can then be nil, so a script can tell an absent key from one holding "".
        std::optional<std::string> fallback;
        if (args.size() > 1 && !std::holds_alternative<std::monostate>(args[1]))
            fallback = LuaArgs::String(args, 1, where);
        std::optional<std::string> value = Utils::GetString(key, std::move(fallback));
        return LuaValues{value ? LuaValue(std::move(*value)) : LuaValue{}};
    });
    lua.SetFunction("Utils.HasKey",
                    [](const LuaValues& args) { return LuaValues{Utils::HasKey(KeyArg(args, "Utils.HasKey"))}; });
    lua.SetFunction("Utils.DeleteKey", [](const LuaValues& args) {
        const std::string& key = KeyArg(args, "Utils.DeleteKey");
        // Deleting counts as a change, so the protected key is refused here too; there is no
        // value, hence the size 0.
        CheckWritable(key, "Utils.DeleteKey", 0);
        Utils::DeleteKey(key);
        return LuaValues{};
    });
}

// Numbers are kept as the store keeps them: a 32-bit float, a 32-bit integer.
void BindNumbers(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.SetFloat", [](const LuaValues& args) {
        const std::string where = "Utils.SetFloat";
        const std::string& key = KeyArg(args, where);
        const double value = LuaArgs::Number(args, 1, where);
        // A number is charged at a fixed 8 bytes, whatever its value; SetInt charges the same.
        CheckWritable(key, where, sizeof(double));
        // Narrowing loses digits: 0.1 reads back in Lua as about 0.100000001, so scripts should
        // not compare a stored fraction for equality.
        Utils::SetFloat(key, static_cast<float>(value));
        return LuaValues{};
    });
    lua.SetFunction("Utils.GetFloat", [](const LuaValues& args) {
        const std::string where = "Utils.GetFloat";
        const std::string& key = KeyArg(args, where);
        const bool given = args.size() > 1 && !std::holds_alternative<std::monostate>(args[1]);
        // The fallback is converted before the store is read, so one of a wrong type is an error
        // even when the key exists. It is narrowed like a stored value, so both come back with the
        // same precision.
        const float fallback = given ? static_cast<float>(LuaArgs::Number(args, 1, where)) : 0.0f;
        return LuaValues{double{Utils::GetFloat(key, fallback)}};
    });
    lua.SetFunction("Utils.SetInt", [](const LuaValues& args) {
        const std::string where = "Utils.SetInt";
        const std::string& key = KeyArg(args, where);
        // The range check makes the cast below exact: 2147483648 is refused here instead of
        // wrapping to a negative number.
        const int64_t value = LuaArgs::Integer(args, 1, INT32_LOW, INT32_TOP, where);
        CheckWritable(key, where, sizeof(int64_t));
        Utils::SetInt(key, static_cast<int>(value));
        return LuaValues{};
    });
    lua.SetFunction("Utils.GetInt", [](const LuaValues& args) {
        const std::string where = "Utils.GetInt";
        const std::string& key = KeyArg(args, where);
        const bool given = args.size() > 1 && !std::holds_alternative<std::monostate>(args[1]);
        const int64_t fallback = given ? LuaArgs::Integer(args, 1, INT32_LOW, INT32_TOP, where) : 0;
        // Widened back to 64 bits so that Lua receives an integer, not a float.
        return LuaValues{int64_t{Utils::GetInt(key, static_cast<int>(fallback))}};
    });
}

void Bind(engine::LuaRuntime& lua) {
    BindStrings(lua);
    BindNumbers(lua);
}

} // namespace

// Both groups are installed by the one binder, under a name of their own beside the hub's other
// binders.
void UtilsPrefsLuaBindings::Register() { engine::LuaBindings::Add("utils.prefs", Bind); }
