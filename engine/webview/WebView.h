// The in-app web view as a component on a scene object: load a page, show it, evaluate script in
// it, and hear the messages its page posts. Create() goes through a replaceable factory, so a real
// browser engine can stand behind this interface; the desktop build gets the headless one.
// Thread rule: main thread only; message subscribers are called on the main thread.
// Lifetime: owned by its GameObject like any component; subscriptions end with it.
#pragma once

#include "engine/scene/Component.h"
#include "engine/webview/WebViewMessage.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class GameObject;

enum class WebViewTransition { None, FromTop, FromBottom, FromLeft, FromRight };

class WebView : public Component {
public:
    using MessageHandler = std::function<void(WebView&, const WebViewMessage&)>;
    using Factory = std::function<WebView&(GameObject&)>;

    // Adds a web view to host through the current factory.
    static WebView& Create(GameObject& host);
    // An empty factory restores the headless default.
    static void SetFactory(Factory factory);

    virtual void Load(const std::string& url) = 0;
    // The address of the page the view shows, after redirects; empty while the view cannot tell.
    virtual std::string ShownUrl() const { return {}; }
    virtual void Show(bool fade = false, WebViewTransition transition = WebViewTransition::None) = 0;
    // Runs script in the page; nothing reports its result.
    virtual void EvaluateJavaScript(const std::string& script) = 0;

    // Returns an id for RemoveMessageHandler.
    size_t OnMessageReceived(MessageHandler handler);
    void RemoveMessageHandler(size_t id);

protected:
    // Calls every subscriber in the order subscribed; one that unsubscribes during the call
    // (itself or another) is not called afterwards.
    void RaiseMessageReceived(const WebViewMessage& message);

private:
    std::vector<std::pair<size_t, MessageHandler>> m_Handlers;
    size_t m_NextHandlerId = 1;
};

} // namespace engine
