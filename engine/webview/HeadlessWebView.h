// The web view of this desktop build and of the tests: it requests the page (so that a page that
// cannot be reached is logged), runs no script and keeps every evaluated script, and lets the host
// program or a test deliver the messages a page would post.
// Thread rule: main thread only. Lifetime: a component; a page request still running when it is
// destroyed is cancelled with it.
#pragma once

#include "engine/webview/WebView.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class WebRequest;

class HeadlessWebView final : public WebView {
public:
    HeadlessWebView();
    ~HeadlessWebView() override;

    void Load(const std::string& url) override;
    // Where the page request ended up once it loaded (redirects followed), else the address asked for.
    std::string ShownUrl() const override;
    void Show(bool fade = false, WebViewTransition transition = WebViewTransition::None) override;
    void EvaluateJavaScript(const std::string& script) override;

    // Hands message to every subscriber, as if the page had posted it.
    void DeliverMessage(const WebViewMessage& message);
    // Parses url ("scheme://path?key=value&...", percent-encoded) and delivers it as sent by a
    // page of origin. Throws std::invalid_argument when url is not of that form.
    void DeliverMessageUrl(std::string url, std::string origin);

    const std::string& Url() const { return m_Url; }
    bool IsShown() const { return m_Shown; }
    // True once the last requested page has answered (or failed).
    bool IsPageLoaded() const;
    const std::vector<std::string>& EvaluatedScripts() const { return m_Scripts; }

private:
    std::string m_Url;
    bool m_Shown = false;
    std::unique_ptr<WebRequest> m_PageRequest;
    std::vector<std::string> m_Scripts;
};

} // namespace engine
