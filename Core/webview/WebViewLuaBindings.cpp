#include "Core/webview/WebViewLuaBindings.h"

#include "Core/webview/WebViewController.h"
#include "engine/hotcode/LuaBindings.h"

#include <memory>
#include <stdexcept>

namespace {

using engine::LuaValue;
using engine::LuaValues;

WebViewController& Bridge() {
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (bridge == nullptr) throw std::runtime_error("the web-view bridge is gone");
    return *bridge;
}

std::string TextArg(const LuaValues& args, const char* name) {
    if (args.empty() || !std::holds_alternative<std::string>(args[0])) {
        throw std::invalid_argument(std::string(name) + " takes a string");
    }
    return std::get<std::string>(args[0]);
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
