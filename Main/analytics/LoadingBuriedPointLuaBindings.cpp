/*
 * Lets Lua code report a loading event, checking the argument before handing it to the live
 * component.
 */
#include "Main/analytics/LoadingBuriedPointLuaBindings.h"

#include "Main/analytics/LoadingBuriedPoint.h"
#include "engine/hotcode/LuaBindings.h"

#include <limits>
#include <stdexcept>

namespace {

using engine::LuaValues;

void Bind(engine::LuaRuntime& lua) {
    lua.SetMethod("LoadingBuriedPoint.loadingBuriedPoint.OnInitData", [](const LuaValues& args) {
        // Looked up on each call, since the binder is not tied to one component's lifetime.
        LoadingBuriedPoint* analytics = LoadingBuriedPoint::loadingBuriedPoint.Get();
        if (analytics == nullptr) throw std::runtime_error("the loading analytics component is gone");
        const int64_t* val = args.empty() ? nullptr : std::get_if<int64_t>(&args[0]);
        // A missing or non-integer argument gives null. The range test must precede the narrowing
        // cast: 2147483648 is refused instead of changing value.
        if (val == nullptr || *val < std::numeric_limits<int>::min() || *val > std::numeric_limits<int>::max()) {
            throw std::invalid_argument("OnInitData takes a 32-bit integer");
        }
        analytics->OnInitData(static_cast<int>(*val));
        return LuaValues{};
    });
}

} // namespace

void LoadingBuriedPointLuaBindings::Register() { engine::LuaBindings::Add("analytics", Bind); }
