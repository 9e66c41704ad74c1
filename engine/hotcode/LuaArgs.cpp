/*
 * Checks script arguments one at a time and turns them into C++ values. Each reader first tests
 * that the position exists, then which kind of value it holds, and hands a mismatch to Refuse,
 * which throws with the caller's name and the one-based position. The optional readers also accept
 * nil or a missing argument and check the rest in the same way.
 */
#include "engine/hotcode/LuaArgs.h"

#include <cmath>
#include <stdexcept>

namespace engine {

void LuaArgs::Refuse(size_t index, const char* expected, const std::string& where) {
    throw std::invalid_argument(where + ": argument " + std::to_string(index + 1) + " must be " + expected);
}

// The result refers into args, so it is valid only while that list lives and stays unchanged.
const std::string& LuaArgs::String(const LuaValues& args, size_t index, const std::string& where) {
    const auto* text = index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
    if (text == nullptr) Refuse(index, "a string", where);
    return *text;
}

std::string LuaArgs::StringOr(const LuaValues& args, size_t index, const std::string& absent,
                              const std::string& where) {
    // Only nil and a missing argument give the default; a number here still reaches String and is
    // refused.
    if (index >= args.size() || std::holds_alternative<std::monostate>(args[index])) return absent;
    return String(args, index, where);
}

bool LuaArgs::Bool(const LuaValues& args, size_t index, const std::string& where) {
    const auto* flag = index < args.size() ? std::get_if<bool>(&args[index]) : nullptr;
    if (flag == nullptr) Refuse(index, "a boolean", where);
    return *flag;
}

bool LuaArgs::OptionalBool(const LuaValues& args, size_t index, bool absent, const std::string& where) {
    if (index >= args.size() || std::holds_alternative<std::monostate>(args[index])) return absent;
    return Bool(args, index, where);
}

int64_t LuaArgs::Integer(const LuaValues& args, size_t index, int64_t min, int64_t max, const std::string& where) {
    int64_t value = 0;
    if (const auto* i = index < args.size() ? std::get_if<int64_t>(&args[index]) : nullptr) {
        value = *i;
    } else if (const auto* d = index < args.size() ? std::get_if<double>(&args[index]) : nullptr;
               d != nullptr && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18) {
        // A whole number such as 3.0 becomes 3, while 3.5, infinities and NaN fail the tests
        // above; the 9.0e18 bound keeps the cast inside the int64_t range.
        value = static_cast<int64_t>(*d);
    } else {
        Refuse(index, "an integer", where);
    }
    if (value < min || value > max) {
        Refuse(index, ("an integer from " + std::to_string(min) + " to " + std::to_string(max)).c_str(), where);
    }
    return value;
}

double LuaArgs::Number(const LuaValues& args, size_t index, const std::string& where) {
    if (const auto* i = index < args.size() ? std::get_if<int64_t>(&args[index]) : nullptr) {
        // Integers beyond 2^53 may be rounded here.
        return static_cast<double>(*i);
    }
    const auto* d = index < args.size() ? std::get_if<double>(&args[index]) : nullptr;
    if (d == nullptr) Refuse(index, "a number", where);
    return *d;
}

std::vector<std::string> LuaArgs::StringList(const LuaValues& args, size_t index, const std::string& where) {
    const auto* table = index < args.size() ? std::get_if<LuaTablePtr>(&args[index]) : nullptr;
    // A table with a named field is refused, as {"a", x = "b"} would be; an empty table gives an
    // empty list.
    if (table == nullptr || *table == nullptr || !(*table)->fields.empty()) Refuse(index, "a list of strings", where);
    std::vector<std::string> list;
    list.reserve((*table)->items.size());
    for (const LuaValue& item : (*table)->items) {
        const auto* text = std::get_if<std::string>(&item);
        if (text == nullptr) Refuse(index, "a list of strings", where);
        list.push_back(*text);
    }
    return list;
}

LuaFunctionPtr LuaArgs::OptionalFunction(const LuaValues& args, size_t index, const std::string& where) {
    if (index >= args.size() || std::holds_alternative<std::monostate>(args[index])) return nullptr;
    const auto* fn = std::get_if<LuaFunctionPtr>(&args[index]);
    if (fn == nullptr) Refuse(index, "a function or nil", where);
    return *fn;
}

} // namespace engine
