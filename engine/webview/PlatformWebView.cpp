#include "engine/webview/PlatformWebView.h"

#include "engine/core/Log.h"
#include "engine/display/PartLibrary.h"
#include "engine/display/PlatformWindow.h"
#include "engine/scene/GameObject.h"
#include "engine/webview/WebView.h"
#include "engine/webview/WebViewPart.h"

namespace engine {

bool PlatformWebView::DisplayPresent() { return PlatformWindow::DisplayPresent(); }

WebViewKind PlatformWebView::Install(bool headless) {
    WebView::SetFactory(nullptr);
    if (headless) {
        Log::Info("web view: headless, as asked");
        return WebViewKind::Headless;
    }
    if (!DisplayPresent()) {
        Log::Info("web view: headless, no display");
        return WebViewKind::Headless;
    }
    std::string why;
    WebViewPart* part = PartLibrary::Interface<WebViewPart>(why);
    if (!part) {
        Log::Warning("web view: headless, the browser engine's part cannot be loaded: " + why);
        return WebViewKind::Headless;
    }
    if (std::string error = part->OpenDisplay(); !error.empty()) {
        Log::Warning("web view: headless, " + error);
        return WebViewKind::Headless;
    }
    WebView::SetFactory([part](GameObject& host) -> WebView& { return part->Create(host); });
    Log::Info("web view: the browser engine on the display");
    return WebViewKind::WebKit;
}

} // namespace engine
