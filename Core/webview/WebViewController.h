// The web-view bridge between the information page, the preference store and the device-info service.
// Thread rule: main thread only; the device-info request is a routine on this component.
// Lifetime: a scene component living for the whole run; Ianstance reads null once it is gone. The
// statics live in the class's slot of engine::ProcessState.
#pragma once

#include "Core/webview/BrowserInfo.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/webview/WebView.h"

#include <cstddef>
#include <optional>
#include <string>

// Opens the information page on its first frame and records the device's ids in the preference
// store; keeps the fingerprint record the page posts and sends it with the user's id to the
// device-info service, keeping the promotion id and code that come back.
class WebViewController : public engine::Component {
public:
    // Device-info answers above this size are refused rather than held in memory.
    static constexpr size_t MAX_ANSWER_BYTES = 1024 * 1024;

private:
    engine::WeakRef<engine::WebView> webView;

public:
    static engine::WeakRef<WebViewController>& Ianstance;
    std::string AndroidId;
    std::string promotId;
    std::string promotCode;

private:
    BrowserInfo browserInfo;

public:
    // The information page: by default the content server followed by
    // "/Download/Phone/Android/infoRV.html". Only messages from this page's origin are accepted.
    static std::string PageUrl();
    static void SetPageUrl(std::string url);
    // The device-info service: by default the content server followed by "/config/searchDeviceInfo".
    static std::string DeviceInfoUrl();
    static void SetDeviceInfoUrl(std::string url);

    void OnWebViewMessageReceived(engine::WebView& view, const engine::WebViewMessage& message);
    // userid: the logged-in user's id as a signed 64-bit decimal number.
    void UpdateCodeUser(const std::string& userid);
    engine::Routine StartApiResponse(std::string jsonData);

    void CallJsRegister(const std::string& registerInfo);
    void CallJsPay(const std::string& registerInfo);
    void CallJsLoadStart();
    void CallJsLoadEnd();
    void CallJsLogin();

    // The record last posted by the page, if any.
    const BrowserInfo* GetBrowserInfo() const { return m_HasBrowserInfo ? &browserInfo : nullptr; }
    engine::WebView* GetWebView() const { return webView.Get(); }

protected:
    void OnAwake() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    void LogBrowserInfo() const;

    bool m_HasBrowserInfo = false;
    size_t m_MessageSubscription = 0;
};
