#include "Core/webview/WebViewLuaBindings.h"

#include "Core/webview/WebViewController.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/webview/HeadlessWebView.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

namespace {

// Wraps body in a function, loads it as the main module and calls it as C.Run. An empty result
// means that nothing was thrown; otherwise it is the exception's text.
std::string RunError(engine::LuaRuntime& lua, const std::string& body) {
    lua.Load(engine::LuaModuleArchive::Parse(
        engine::LuaModuleArchive::Build({{"main.lua", "return { C = { Run = function() " + body + " end } }"}}), "m"));
    try {
        lua.CallStatic("C", "Run");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string RunText(engine::LuaRuntime& lua, const std::string& body) {
    lua.Load(engine::LuaModuleArchive::Parse(
        engine::LuaModuleArchive::Build({{"main.lua", "return { C = { Run = function() " + body + " end } }"}}), "m"));
    const engine::LuaValues out = lua.CallStatic("C", "Run");
    return !out.empty() && std::holds_alternative<std::string>(out[0]) ? std::get<std::string>(out[0]) : "";
}

TEST(WebViewLuaBindingsTest, ScriptsReachTheBridgeWithMethodCallsAndAreToldWhenItIsGone) {
    WebViewLuaBindings::Register();
    struct Case {
        const char* body;
        const char* expected;
    } gone[] = {
        {"WebViewController.Ianstance:UpdateCodeUser('42')", "UpdateCodeUser: the web-view bridge is gone"},
        {"WebViewController.Ianstance:CallJsRegister('{}')", "CallJsRegister: the web-view bridge is gone"},
        {"WebViewController.Ianstance:CallJsPay('{}')", "CallJsPay: the web-view bridge is gone"},
        {"WebViewController.Ianstance:CallJsLogin()", "CallJsLogin: the web-view bridge is gone"},
        {"WebViewController.Ianstance:GetBrowserInfo()", "GetBrowserInfo: the web-view bridge is gone"},
    };
    for (const Case& c : gone) {
        SCOPED_TRACE(c.body);
        engine::LuaRuntime lua("m");
        engine::LuaBindings::ApplyAll(lua);
        EXPECT_NE(RunError(lua, c.body).find(c.expected), std::string::npos) << RunError(lua, c.body);
    }

    testsupport::ScratchDir dir("webview-lua");
    engine::PlayerPrefs::Open((dir / "prefs.sqlite3").string());
    {
        WebViewController::SetPageUrl("http://127.0.0.1:9/Download/Phone/Android/infoRV.html");
        engine::Engine engine;
        auto& bridge = engine::GameObject::Create("WebViewController").AddComponent<WebViewController>();
        engine.RunFrame();
        engine::LuaRuntime lua("m");
        engine::LuaBindings::ApplyAll(lua);
        EXPECT_EQ(RunError(lua, "WebViewController.Ianstance:CallJsLogin()"), "");
        const char* read = "local r = WebViewController.Ianstance:GetBrowserInfo() "
                           "return r and (r.language .. ' ' .. r.colorDepth .. ' ' .. tostring(r.touchSupport)) "
                           "or 'none yet'";
        EXPECT_EQ(RunText(lua, read), "none yet") << "nil until the page has posted its record";
        auto* view = dynamic_cast<engine::HeadlessWebView*>(bridge.GetWebView());
        ASSERT_NE(view, nullptr);
        view->DeliverMessageUrl("app://browserInfo?data=%7B%22language%22%3A%22hi%22%2C%22colorDepth%22%3A24%7D",
                                "http://127.0.0.1:9");
        EXPECT_EQ(RunText(lua, read), "hi 24 false");
        EXPECT_NE(RunError(lua, "WebViewController.Ianstance:UpdateCodeUser(42)")
                      .find("WebViewController.Ianstance.UpdateCodeUser: argument 1 must be a string"),
                  std::string::npos);
        engine.DestroyAll();
    }
    engine::PlayerPrefs::Close();
}

} // namespace
