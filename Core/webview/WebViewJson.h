// Reading and writing the web-view bridge's JSON: the fingerprint record from the page, its
// indented form for the device-info service, and the service's answer. A key whose value has the
// wrong type reads like a missing key and is named in a warning.
// Thread rule: pure functions (they log), any thread. Lifetime: stateless.
#pragma once

#include "Core/webview/ApiResponse.h"
#include "Core/webview/BrowserInfo.h"

#include <optional>
#include <string>
#include <string_view>

class WebViewJson {
public:
    // Empty when text is not a JSON object.
    static std::optional<BrowserInfo> ReadBrowserInfo(std::string_view text);
    // All eighteen keys in field order, indented by four spaces; floats in the shortest text that
    // reads back as the same 32-bit value.
    static std::string WriteBrowserInfo(const BrowserInfo& info);
    // Empty when text is not a JSON object.
    static std::optional<ApiResponse> ReadApiResponse(std::string_view text);
};
