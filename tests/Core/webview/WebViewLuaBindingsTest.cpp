#include "Core/webview/WebViewLuaBindings.h"

#include "Core/webview/WebViewController.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

namespace {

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
        engine::Engine engine;
        engine::GameObject::Create("WebViewController").AddComponent<WebViewController>();
        engine::LuaRuntime lua("m");
        engine::LuaBindings::ApplyAll(lua);
        EXPECT_EQ(RunError(lua, "WebViewController.Ianstance:CallJsLogin()"), "");
        EXPECT_NE(RunError(lua, "WebViewController.Ianstance:UpdateCodeUser(42)").find("UpdateCodeUser takes a string"),
                  std::string::npos);
        engine.DestroyAll();
    }
    engine::PlayerPrefs::Close();
}

} // namespace
