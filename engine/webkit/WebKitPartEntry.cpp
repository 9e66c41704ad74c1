// The browser-engine part's entry: PlatformWebView makes its web views through it.
#include "engine/scene/GameObject.h"
#include "engine/webkit/WebKitWebView.h"
#include "engine/webview/WebViewPart.h"

namespace engine {
namespace {

class WebKitPartImpl final : public WebViewPart {
public:
    std::string OpenDisplay() override { return WebKitWebView::OpenDisplay(); }
    WebView& Create(GameObject& host) override { return host.AddComponent<WebKitWebView>(); }
};

} // namespace
} // namespace engine

extern "C" __attribute__((visibility("default"))) engine::WebViewPart* mirto_webkit_part() {
    static engine::WebKitPartImpl part;
    return &part;
}

// The trial a child runs before the program loads this part under a memory limit: loading alone
// passes where the first view then dies (the script engine reserves its heaps when it starts).
extern "C" __attribute__((visibility("default"))) int mirto_webkit_part_probe() {
    return engine::WebKitWebView::Trial();
}
