/*
 * Keeps the factory that makes web views and each view's message subscribers. Create asks the
 * factory in a function-local static, or adds a HeadlessWebView when it is empty. Messages pass
 * from RaiseMessageReceived to the handlers by id, taken from a snapshot, so one subscribed during
 * a raise first hears the next message.
 */
#include "engine/webview/WebView.h"

#include "engine/scene/GameObject.h"
#include "engine/webview/HeadlessWebView.h"

#include <algorithm>

namespace engine {

namespace {
WebView::Factory& CurrentFactory() {
    static WebView::Factory factory;
    return factory;
}
} // namespace

WebView& WebView::Create(GameObject& host) {
    if (auto& factory = CurrentFactory()) return factory(host);
    return host.AddComponent<HeadlessWebView>();
}

void WebView::SetFactory(Factory factory) { CurrentFactory() = std::move(factory); }

size_t WebView::OnMessageReceived(MessageHandler handler) {
    size_t id = m_NextHandlerId++;
    if (handler) m_Handlers.emplace_back(id, std::move(handler));
    return id;
}

void WebView::RemoveMessageHandler(size_t id) {
    std::erase_if(m_Handlers, [id](const auto& h) { return h.first == id; });
}

void WebView::RaiseMessageReceived(const WebViewMessage& message) {
    std::vector<size_t> ids;
    ids.reserve(m_Handlers.size());
    for (const auto& h : m_Handlers) ids.push_back(h.first);
    auto life = Life();
    for (size_t id : ids) {
        // A handler may destroy this view's owner or unsubscribe others; look each one up afresh.
        if (!life->alive) return;
        auto it = std::find_if(m_Handlers.begin(), m_Handlers.end(), [id](const auto& h) { return h.first == id; });
        if (it == m_Handlers.end()) continue;
        // Run a copy: a handler that unsubscribes itself erases the stored function, which would
        // otherwise be destroyed while it runs.
        MessageHandler handler = it->second;
        handler(*this, message);
    }
}

} // namespace engine
