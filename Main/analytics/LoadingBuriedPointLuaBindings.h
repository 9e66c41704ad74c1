// Loading analytics as an interpreted game-logic module sees it:
// "LoadingBuriedPoint.loadingBuriedPoint:OnInitData(val)", what an event carries
// (GetNetworkstatus, GetAdjustidAndGetAndroidId, each two texts) and, on the class,
// GetNetworkConnectionType(interface type) and EndpointUrl(). A call while the component is gone
// fails with an error naming it.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class LoadingBuriedPointLuaBindings {
public:
    static void Register();
};
