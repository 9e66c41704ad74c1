// What a page can hand the launcher through the web view: a message text and the origin it came
// with, then the "browserInfo" record inside it. Any bytes must give a message, a record, no
// record or std::invalid_argument, never a crash, a hang or unbounded memory. The first line of the
// input is the origin, the rest the message text.
#include "Core/webview/WebViewJson.h"
#include "engine/core/Log.h"
#include "engine/webview/MessageUrl.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Log::ClearSinks();
        return true;
    }();
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string origin(input.substr(0, newline));
    std::string text(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));

    (void)engine::UrlOrigin(origin);
    (void)engine::Log::Quote(text);
    try {
        engine::WebViewMessage message = engine::ParseMessageUrl(text, origin);
        if (auto it = message.args.find("data"); it != message.args.end()) {
            if (auto info = WebViewJson::ReadBrowserInfo(it->second)) (void)WebViewJson::WriteBrowserInfo(*info);
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
