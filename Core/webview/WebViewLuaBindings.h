// The web-view bridge as an interpreted game-logic module sees it: "WebViewController.Ianstance"
// with GetBrowserInfo (the page's record as a table, nil until it came), UpdateCodeUser,
// CallJsRegister, CallJsPay and CallJsLogin, called with method syntax.
// A call while the bridge is gone fails with an error naming it.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class WebViewLuaBindings {
public:
    static void Register();
};
