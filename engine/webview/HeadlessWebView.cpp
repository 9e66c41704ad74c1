/*
 * Stands in for a browser without rendering: Load fetches the address and logs a failure, scripts
 * are stored in call order, and messages come in through the two delivery calls. Load replaces
 * both the address and the request, so ShownUrl and IsPageLoaded answer for the latest load only.
 */
#include "engine/webview/HeadlessWebView.h"

#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"
#include "engine/webview/MessageUrl.h"

namespace engine {

HeadlessWebView::HeadlessWebView() = default;
HeadlessWebView::~HeadlessWebView() = default;

void HeadlessWebView::Load(const std::string& url) {
    m_Url = url;
    // Replacing the request cancels a page that is still loading, as a browser does.
    m_PageRequest = WebRequest::Get(url);
    // The callback keeps a raw pointer because m_PageRequest owns the request, and it is set
    // before Send so that no completion can come before it.
    WebRequest* request = m_PageRequest.get();
    request->OnCompleted([request, url] {
        if (request->Result() != WebRequestResult::Success)
            Log::Warning("web view could not load " + url + ": " + request->Error());
    });
    request->Send();
}

std::string HeadlessWebView::ShownUrl() const {
    if (m_PageRequest && m_PageRequest->IsDone() && m_PageRequest->Result() == WebRequestResult::Success)
        return m_PageRequest->EffectiveUrl();
    return m_Url;
}

bool HeadlessWebView::IsPageLoaded() const { return m_PageRequest && m_PageRequest->IsDone(); }

void HeadlessWebView::Show(bool fade, WebViewTransition transition) {
    (void)fade;
    (void)transition;
    m_Shown = true;
}

void HeadlessWebView::EvaluateJavaScript(const std::string& script) { m_Scripts.push_back(script); }

void HeadlessWebView::DeliverMessage(const WebViewMessage& message) { RaiseMessageReceived(message); }

void HeadlessWebView::DeliverMessageUrl(std::string url, std::string origin) {
    DeliverMessage(ParseMessageUrl(std::move(url), std::move(origin)));
}

} // namespace engine
