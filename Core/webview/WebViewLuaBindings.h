// The web-view bridge as an interpreted game-logic module sees it: "WebViewController.Ianstance"
// with GetBrowserInfo (the page's record as a table, nil until it came), UpdateCodeUser and the
// page calls (CallJsRegister, CallJsPay, CallJsLoadStart, CallJsLoadEnd, CallJsLogin), called with
// method syntax, and what it keeps (AndroidId, promotId, promotCode) read-only; the two addresses
// as WebViewController.PageUrl() and DeviceInfoUrl(). A call while the bridge is gone fails with
// an error naming it.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class WebViewLuaBindings {
public:
    static void Register();
};
