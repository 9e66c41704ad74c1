#include "Core/webview/WebViewLuaBindings.h"

#include "Core/webview/WebViewController.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"

#include <memory>
#include <stdexcept>

namespace {

using engine::LuaArgs;
using engine::LuaValue;
using engine::LuaValues;

// Ianstance is null before the component awakes and after it is destroyed, and both cases raise
// this error.
WebViewController& Bridge() {
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (bridge == nullptr) throw std::runtime_error("the web-view bridge is gone");
    return *bridge;
}

// The record as the script reads it: the C++ field names, numbers and flags as Lua values.
LuaValue RecordTable(const BrowserInfo& b) {
    auto t = std::make_shared<engine::LuaTable>();
    t->fields = {{"userAgent", b.userAgent},
                 {"language", b.language},
                 {"colorDepth", int64_t{b.colorDepth}},
                 {"deviceMemory", double{b.deviceMemory}},
                 {"pixelRatio", double{b.pixelRatio}},
                 {"hardwareConcurrency", int64_t{b.hardwareConcurrency}},
                 {"screenResolution", b.screenResolution},
                 {"availableScreenResolution", b.availableScreenResolution},
                 {"timezoneOffset", int64_t{b.timezoneOffset}},
                 {"timezone", b.timezone},
                 {"sessionStorage", b.sessionStorage},
                 {"localStorage", b.localStorage},
                 {"indexedDb", b.indexedDb},
                 {"platform", b.platform},
                 {"ipAddress", b.ipAddress},
                 {"gpuInfo", b.gpuInfo},
                 {"touchSupport", b.touchSupport},
                 {"userId", b.userId}};
    return engine::LuaTablePtr(t);
}

void Bind(engine::LuaRuntime& lua) {
    // nil until the page has posted its record: the game logic signs its user in after that.
    lua.SetMethod("WebViewController.Ianstance.GetBrowserInfo", [](const LuaValues&) {
        const BrowserInfo* info = Bridge().GetBrowserInfo();
        return LuaValues{info != nullptr ? RecordTable(*info) : LuaValue{}};
    });
    lua.SetMethod("WebViewController.Ianstance.UpdateCodeUser", [](const LuaValues& args) {
        const std::string& text = LuaArgs::String(args, 0, "WebViewController.Ianstance.UpdateCodeUser");
        Bridge().UpdateCodeUser(text);
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsRegister", [](const LuaValues& args) {
        const std::string& text = LuaArgs::String(args, 0, "WebViewController.Ianstance.CallJsRegister");
        Bridge().CallJsRegister(text);
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsPay", [](const LuaValues& args) {
        const std::string& text = LuaArgs::String(args, 0, "WebViewController.Ianstance.CallJsPay");
        Bridge().CallJsPay(text);
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsLoadStart", [](const LuaValues&) {
        Bridge().CallJsLoadStart();
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsLoadEnd", [](const LuaValues&) {
        Bridge().CallJsLoadEnd();
        return LuaValues{};
    });
    lua.SetMethod("WebViewController.Ianstance.CallJsLogin", [](const LuaValues&) {
        Bridge().CallJsLogin();
        return LuaValues{};
    });
    // What the bridge keeps: the device id it recorded and the promotion the service returned.
    // Read-only: the bridge writes them, and the preference store holds what it stored.
    lua.SetProperty("WebViewController.Ianstance.AndroidId", [] { return LuaValue(Bridge().AndroidId); });
    lua.SetProperty("WebViewController.Ianstance.promotId", [] { return LuaValue(Bridge().promotId); });
    lua.SetProperty("WebViewController.Ianstance.promotCode", [] { return LuaValue(Bridge().promotCode); });
    lua.SetFunction("WebViewController.PageUrl",
                    [](const LuaValues&) { return LuaValues{WebViewController::PageUrl()}; });
    lua.SetFunction("WebViewController.DeviceInfoUrl",
                    [](const LuaValues&) { return LuaValues{WebViewController::DeviceInfoUrl()}; });
}

} // namespace

void WebViewLuaBindings::Register() { engine::LuaBindings::Add("webview", Bind); }
