/*
 * Tries the cheapest reasons for the headless view first: the flag, then the environment, and only
 * then opens the display. A non-empty text from OpenDisplay is its error.
 */
#include "engine/webview/PlatformWebView.h"

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/webview/WebKitWebView.h"
#include "engine/webview/WebView.h"

#include <cstdlib>

namespace engine {

namespace {
// A variable that is set but empty counts as unset.
bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}
} // namespace

bool PlatformWebView::DisplayPresent() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

WebViewKind PlatformWebView::Install(bool headless) {
    // Cleared first, so each headless return leaves no factory from an earlier call in place.
    WebView::SetFactory(nullptr);
    if (headless) {
        Log::Info("web view: headless, as asked");
        return WebViewKind::Headless;
    }
    if (!DisplayPresent()) {
        Log::Info("web view: headless, no display");
        return WebViewKind::Headless;
    }
    if (std::string error = WebKitWebView::OpenDisplay(); !error.empty()) {
        Log::Warning("web view: headless, " + error);
        return WebViewKind::Headless;
    }
    WebView::SetFactory([](GameObject& host) -> WebView& { return host.AddComponent<WebKitWebView>(); });
    Log::Info("web view: the browser engine on the display");
    return WebViewKind::WebKit;
}

} // namespace engine
