/*
 * Exposes the loading analytics component to Lua. Register hands Bind to the binding registry
 * under "analytics", and Bind adds the closures to the interpreter it is given. Instance calls go
 * through Analytics(), which looks up the current component each time, while the two class
 * functions call statics and work without a component.
 */
#include "Main/analytics/LoadingBuriedPointLuaBindings.h"

#include "Main/analytics/LoadingBuriedPoint.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using engine::LuaArgs;
using engine::LuaValues;

// Looked up on each call and not captured, since the closures can outlive the component; the throw
// keeps a null pointer from being dereferenced.
LoadingBuriedPoint& Analytics() {
    LoadingBuriedPoint* analytics = LoadingBuriedPoint::loadingBuriedPoint.Get();
    if (analytics == nullptr) throw std::runtime_error("the loading analytics component is gone");
    return *analytics;
}

LuaValues Pair(const std::pair<std::string, std::string>& pair) { return {pair.first, pair.second}; }

void Bind(engine::LuaRuntime& lua) {
    lua.SetMethod("LoadingBuriedPoint.loadingBuriedPoint.OnInitData", [](const LuaValues& args) {
        // Argument 0 must fit an int, or the cast below would change it: 3000000000 is outside the
        // range passed here.
        const int64_t val = LuaArgs::Integer(args, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                             "LoadingBuriedPoint.loadingBuriedPoint.OnInitData");
        Analytics().OnInitData(static_cast<int>(val));
        return LuaValues{};
    });
    // What an event carries, asked for directly: (connection kind, IPv4 address) and the two ids.
    lua.SetMethod("LoadingBuriedPoint.loadingBuriedPoint.GetNetworkstatus",
                  [](const LuaValues&) { return Pair(Analytics().GetNetworkstatus()); });
    lua.SetMethod("LoadingBuriedPoint.loadingBuriedPoint.GetAdjustidAndGetAndroidId",
                  [](const LuaValues&) { return Pair(Analytics().GetAdjustidAndGetAndroidId()); });
    lua.SetFunction("LoadingBuriedPoint.GetNetworkConnectionType", [](const LuaValues& args) {
        const int64_t type = LuaArgs::Integer(args, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                              "LoadingBuriedPoint.GetNetworkConnectionType");
        // Numbers without a case of their own come back as the unknown-network text.
        return LuaValues{LoadingBuriedPoint::GetNetworkConnectionType(static_cast<int>(type))};
    });
    lua.SetFunction("LoadingBuriedPoint.EndpointUrl",
                    [](const LuaValues&) { return LuaValues{LoadingBuriedPoint::EndpointUrl()}; });
}

} // namespace

void LoadingBuriedPointLuaBindings::Register() { engine::LuaBindings::Add("analytics", Bind); }
