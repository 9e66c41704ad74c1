/*
 * Lets Lua call the web-view component: the bound methods find the live instance, check the text
 * argument where there is one, forward the call and return no values. The instance is looked up
 * afresh on each call, so no pointer to it is kept here.
 */
#include "Core/webview/WebViewLuaBindings.h"

#include "Core/webview/WebViewController.h"
#include "engine/hotcode/LuaBindings.h"

#include <stdexcept>

namespace {

using engine::LuaValues;

// Ianstance is null before the component awakes and after it is destroyed, and both cases raise
// this error.
WebViewController& Bridge() {
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (bridge == nullptr) throw std::runtime_error("the web-view bridge is gone");
    return *bridge;
}

std::string TextArg(const LuaValues& args, const char* name) {
    // The first argument must already be a string: the number 42 is refused, not converted.
    // Further arguments are ignored.
    if (args.empty() || !std::holds_alternative<std::string>(args[0])) {
        throw std::invalid_argument(std::string(name) + " takes a string");
    }
    return std::get<std::string>(args[0]);
}

void Bind(engine::LuaRuntime& lua) {
    lua.SetMethod("WebViewController.Ianstance.UpdateCodeUser", [](const LuaValues& args) {
        // Since C++17 Bridge() is evaluated before the argument, so a missing component is
        // reported ahead of a bad argument.
        Bridge().UpdateCodeUser(TextArg(args, "UpdateCodeUser"));
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsRegister", [](const LuaValues& args) {
        Bridge().CallJsRegister(TextArg(args, "CallJsRegister"));
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsPay", [](const LuaValues& args) {
        Bridge().CallJsPay(TextArg(args, "CallJsPay"));
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsLogin", [](const LuaValues&) {
        Bridge().CallJsLogin();
        return LuaValues{};
    });
}

} // namespace

void WebViewLuaBindings::Register() { engine::LuaBindings::Add("webview", Bind); }
