// The in-app web view on WebKitGTK: a top-level window holding a browser engine view that loads
// the page, runs its scripts and hears the messages it posts.
// Thread rule: main thread only. Lifetime: a component; its window closes when it is destroyed.
#pragma once

#include "engine/webview/WebView.h"

#include <cstddef>
#include <memory>
#include <string>

namespace engine {

// The GLib main context runs through the engine's GLibMainContext service.
class WebKitWebView final : public WebView {
public:
    // A page posts "scheme://path?k=v" texts under this scheme, either with
    // window.postMessage(text, location.origin) or by navigating to the text (the navigation is
    // cancelled); each message carries the origin of the frame that sent it.
    static constexpr const char* BRIDGE_SCHEME = "mirto";
    // Longer message texts are refused; a fingerprint is about a kilobyte.
    static constexpr size_t MAX_MESSAGE_BYTES = 32 * 1024;
    // Messages beyond this many in one second are dropped, so a page cannot flood the log.
    static constexpr int MAX_MESSAGES_PER_SECOND = 32;
    // Scripts evaluated while a page loads wait for it, up to this many.
    static constexpr size_t MAX_PENDING_SCRIPTS = 64;

    WebKitWebView();
    ~WebKitWebView() override;

    // Opens the display for this process once (GTK); empty on success, else why it cannot.
    static std::string OpenDisplay();
    // The part's trial under a memory limit, run in a child: opens the display and makes one view,
    // which starts the browser engine's script engine (its heaps are reserved then); 0 when it works.
    static int Trial();

    void Load(const std::string& url) override;
    void Show(bool fade = false, WebViewTransition transition = WebViewTransition::None) override;
    // Runs script in the page's main frame; while a page is loading it runs once the page has.
    void EvaluateJavaScript(const std::string& script) override;

    const std::string& Url() const;
    bool IsShown() const;
    // True once the last requested page has finished loading (or failed).
    bool IsPageLoaded() const;
    // The browser engine's user agent string, as the page sees it.
    std::string UserAgent() const;

protected:
    void OnAwake() override;
    void OnDestroy() override;

private:
    struct Impl;
    void Deliver(const std::string& text, const std::string& origin);
    std::unique_ptr<Impl> m_Impl;
};

} // namespace engine
