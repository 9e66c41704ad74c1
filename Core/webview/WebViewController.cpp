#include "Core/webview/WebViewController.h"

#include "Core/config/GameConfig.h"
#include "Core/webview/ApiResponse.h"
#include "Core/webview/WebViewJson.h"
#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/ProcessState.h"
#include "engine/device/Application.h"
#include "engine/net/WebRequest.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "engine/webview/JavaScriptString.h"
#include "engine/webview/MessageUrl.h"

#include <charconv>
#include <string_view>
#include <vector>

using engine::Log;

namespace {

// Page records and service answers are quoted whole in the log up to this size, cut beyond it.
constexpr size_t MAX_LOGGED_TEXT = 4096;

// Used for text that comes from the page or the service, so that one huge value cannot flood the
// log.
std::string Clip(std::string_view text) { return engine::Log::Quote(text, MAX_LOGGED_TEXT); }

// The bridge's statics, held by the process-state owner. An unset address follows the content server.
struct WebViewControllerState {
    engine::WeakRef<WebViewController> Ianstance;
    std::optional<std::string> pageUrl;
    std::optional<std::string> deviceInfoUrl;
};

WebViewControllerState& State() { return engine::ProcessState::Slot<WebViewControllerState>(); }

// Splits at every "||", keeping empty pieces.
std::vector<std::string> SplitPieces(const std::string& text) {
    // The result has at least one piece: "a||b" gives "a" and "b", "a||" gives "a" and "", and an
    // empty text gives a single empty piece.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find("||", start);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(start, at - start));
        // Steps over both bars, so "a|||b" splits into "a" and "|b". At the end of the text start
        // equals its size, where substr still validly returns an empty string.
        start = at + 2;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A signed 64-bit decimal as the platform's number parsing reads it: surrounding white space and
// a leading "+" are allowed.
std::optional<int64_t> ParseUserId(const std::string& raw) {
    // A fixed list does not depend on the locale and is well defined for negative char values,
    // unlike std::isspace.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0, e = raw.size();
    while (b < e && isSpace(raw[b])) ++b;
    while (e > b && isSpace(raw[e - 1])) --e;
    std::string_view text(raw.data() + b, e - b);
    // from_chars does not accept a plus sign, so one is dropped: " +42 " reads as 42. The look at
    // the next character keeps "+-5" from passing as -5, and a lone "+" stays and fails below.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
    // Comparing stop with end refuses trailing text such as "12a", and ec covers overflow:
    // 9223372036854775808, one above the maximum, gives no value.
    if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

} // namespace

engine::WeakRef<WebViewController>& WebViewController::Ianstance = State().Ianstance;

std::string WebViewController::PageUrl() {
    if (auto& url = State().pageUrl) return *url;
    return GameConfig::ServerBaseUrl() + "/Download/Phone/Android/infoRV.html";
}

void WebViewController::SetPageUrl(std::string url) { State().pageUrl = std::move(url); }

std::string WebViewController::DeviceInfoUrl() {
    if (auto& url = State().deviceInfoUrl) return *url;
    return GameConfig::ServerBaseUrl() + "/config/searchDeviceInfo";
}

void WebViewController::SetDeviceInfoUrl(std::string url) { State().deviceInfoUrl = std::move(url); }

void WebViewController::OnAwake() {
    Ianstance = this;
    // Blanks what an earlier run stored, so My_PromotId stays empty until an answer with a payload
    // arrives.
    engine::PlayerPrefs::SetString("My_AndroidId", "");
    engine::PlayerPrefs::SetString("My_PromotId", "");
}

void WebViewController::OnStart() {
    engine::WebView& view = engine::WebView::Create(GetGameObject());
    // Held weakly, so later users must go through Get() and expect null once the view is
    // destroyed.
    webView = &view;
    view.Load(PageUrl());
    // The lambda holds a raw this, so the id must be kept for OnDestroy to remove the handler;
    // otherwise a later message would call into a destroyed component.
    m_MessageSubscription =
        view.OnMessageReceived([this](engine::WebView& sender, const engine::WebViewMessage& message) {
            OnWebViewMessageReceived(sender, message);
        });
    view.Show(false, engine::WebViewTransition::None);

    AndroidId = engine::Application::DeviceUniqueIdentifier();
    engine::PlayerPrefs::SetString("AndroidId", AndroidId);

    // The identifier goes in as literal content only, so no identifier can change the script.
    view.EvaluateJavaScript("checkAndInitFacebookPixel('" +
                            engine::EscapeJavaScriptString(engine::Application::Identifier()) + "');");
}

void WebViewController::OnDestroy() {
    // The view may be gone before this component, and then there is nothing left to detach from.
    if (auto* view = webView.Get()) view->RemoveMessageHandler(m_MessageSubscription);
}

void WebViewController::OnWebViewMessageReceived(engine::WebView& view, const engine::WebViewMessage& message) {
    // Anything else the view may show (a link the player followed, a frame) must not feed the
    // record that goes to the device-info service. The page is the one the view shows after
    // redirects, not only the address it was asked to load.
    const std::string shown = view.ShownUrl();
    // Until the view reports an address, the configured page stands in. Both sides are reduced to
    // origins, so a different path on the same site still matches.
    const std::string expected = engine::UrlOrigin(shown.empty() ? PageUrl() : shown);
    const std::string origin = engine::UrlOrigin(message.origin);
    // An empty expected origin is refused outright, since two addresses without an origin would
    // otherwise compare as equal.
    if (expected.empty() || origin != expected) {
        Log::Warning("web view message from \"" + message.origin + "\" ignored: only " + expected +
                     " may post to the launcher");
        return;
    }
    if (message.path != "browserInfo") return;

    auto data = message.args.find("data");
    if (data == message.args.end()) {
        Log::Warning("browserInfo message without a \"data\" argument ignored");
        return;
    }
    Log::Info("Received data from WebView: " + Clip(data->second));
    // Parsed into a separate value first, so a malformed message leaves the previous record in
    // place.
    auto info = WebViewJson::ReadBrowserInfo(data->second);
    if (!info) {
        Log::Warning("browserInfo message ignored: \"data\" is not a JSON object");
        return;
    }
    // Replaces the whole record, userId included; that field then holds whatever the message
    // carried, or 0, until UpdateCodeUser sets it.
    browserInfo = std::move(*info);
    m_HasBrowserInfo = true;
    LogBrowserInfo();
}

void WebViewController::LogBrowserInfo() const {
    using engine::FormatBool;
    using engine::FormatFloat;
    const BrowserInfo& b = browserInfo;
    Log::Info("User Agent: " + Clip(b.userAgent));
    Log::Info("Language: " + Clip(b.language));
    Log::Info("Color Depth: " + std::to_string(b.colorDepth));
    Log::Info("Device Memory: " + FormatFloat(b.deviceMemory) + " GB");
    Log::Info("Pixel Ratio: " + FormatFloat(b.pixelRatio));
    Log::Info("Hardware Concurrency (Cores): " + std::to_string(b.hardwareConcurrency));
    Log::Info("Screen Resolution: " + Clip(b.screenResolution));
    Log::Info("Available Screen Resolution: " + Clip(b.availableScreenResolution));
    Log::Info("Timezone Offset (minutes): " + std::to_string(b.timezoneOffset));
    Log::Info("Timezone: " + Clip(b.timezone));
    Log::Info("Session Storage Supported: " + FormatBool(b.sessionStorage));
    Log::Info("Local Storage Supported: " + FormatBool(b.localStorage));
    Log::Info("IndexedDB Supported: " + FormatBool(b.indexedDb));
    Log::Info("Platform: " + Clip(b.platform));
    Log::Info("IP Address: " + Clip(b.ipAddress));
    Log::Info("GPU Info: " + Clip(b.gpuInfo));
    Log::Info("Touch Support: " + FormatBool(b.touchSupport));
}

void WebViewController::UpdateCodeUser(const std::string& userid) {
    if (!m_HasBrowserInfo) {
        Log::Error("UpdateCodeUser(" + userid + "): the page has not posted its browser record yet; nothing sent");
        return;
    }
    auto id = ParseUserId(userid);
    if (!id) {
        Log::Error("UpdateCodeUser: \"" + userid + "\" is not a decimal 64-bit user id; nothing sent");
        return;
    }
    // Written into the kept record, so GetBrowserInfo shows the id from here on. The text made
    // next is a snapshot: a later page message does not alter a request already started.
    browserInfo.userId = *id;
    std::string json = WebViewJson::WriteBrowserInfo(browserInfo);
    Log::Info("哇塞后=========" + json); // our own record: its page values are JSON-escaped
    StartRoutine(StartApiResponse(std::move(json)), "StartApiResponse");
}

// Takes the text by value because a coroutine keeps its parameters in its frame; a reference could
// dangle once the caller returns and the routine is suspended.
engine::Routine WebViewController::StartApiResponse(std::string jsonData) {
    auto request = engine::WebRequest::Post(DeviceInfoUrl(), jsonData, "application/json");
    // Set before Send so that the limit is in force when the answer starts to arrive.
    request->SetMaxBodyBytes(MAX_ANSWER_BYTES);
    Log::Info("准备上传本地信息=======" + jsonData);
    request->Send();
    // The routine is suspended here until the request ends, so the result, error and text are read
    // only below this point.
    co_await *request;

    if (request->Result() != engine::WebRequestResult::Success) {
        Log::Error("Error: " + request->Error());
        co_return;
    }
    const std::string body = request->Text();
    Log::Info("接受准备上传本地信息=======");
    Log::Info("Response: " + Clip(body));

    auto response = WebViewJson::ReadApiResponse(body);
    if (!response) {
        Log::Error("Failed to parse API response.");
        co_return;
    }
    Log::Info("Code: " + std::to_string(response->code));
    Log::Info("Message: " + Clip(response->msg));
    // A present payload shows as the fixed word from ToString and an absent one as empty text, so
    // this line tells only whether there was one.
    Log::Info("Data: " + Clip(response->data ? response->data->ToString() : std::string()));
    Log::Info("Success: " + engine::FormatBool(response->success));

    // The payload counts whatever code and success say: the service reports a found device that way.
    if (response->data) {
        // Without a payload the earlier values stay. A payload that lacks a key overwrites with an
        // empty string, because its field kept the default. Only the id is stored in the
        // preferences; the code lives in memory.
        promotId = response->data->deviceInfo;
        engine::PlayerPrefs::SetString("My_PromotId", promotId);
        promotCode = response->data->code;
    }
}

void WebViewController::CallJsRegister(const std::string& registerInfo) {
    Log::Info(registerInfo);
    auto pieces = SplitPieces(registerInfo);
    // Exactly three pieces are needed, as in "7||10:00||app". An additional "||" inside a field
    // raises the count, and the text is then logged raw and dropped.
    if (pieces.size() != 3) return;
    Log::Info("GameID: " + pieces[0]);
    Log::Info("Formatted Time: " + pieces[1]);
    Log::Info("App Identifier: " + pieces[2]);
    Log::Info("UnityCallJsRegister准备上传: ");
}

void WebViewController::CallJsPay(const std::string& registerInfo) {
    Log::Info(registerInfo);
    auto pieces = SplitPieces(registerInfo);
    // Five pieces are required although only the first three are logged, so a shorter text is
    // dropped even if those three are there.
    if (pieces.size() != 5) return;
    Log::Info("GameID: " + pieces[0]);
    Log::Info("payTime Time: " + pieces[1]);
    Log::Info("channel: " + pieces[2]);
}

void WebViewController::CallJsLoadStart() { Log::Info("CallJsLoadStart"); }

void WebViewController::CallJsLoadEnd() {}

void WebViewController::CallJsLogin() {}
