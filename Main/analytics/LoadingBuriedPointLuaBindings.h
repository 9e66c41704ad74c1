// Loading analytics as an interpreted game-logic module sees it:
// "LoadingBuriedPoint.loadingBuriedPoint:OnInitData(val)". A call while the component is gone
// fails with an error naming it.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class LoadingBuriedPointLuaBindings {
public:
    static void Register();
};
