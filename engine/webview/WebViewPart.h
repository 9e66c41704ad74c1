// What the browser-engine part (WebKitGTK, a shared library loaded on demand) gives the program
// through PlatformWebView: the display's check and its web views.
// Thread rule: main thread. Lifetime: the part's one instance lives as long as the process.
#pragma once

#include <string>

namespace engine {

class GameObject;
class WebView;

class WebViewPart {
public:
    static constexpr const char* FILE = "libengine_webkit.so";
    static constexpr const char* ENTRY = "mirto_webkit_part";
    using Entry = WebViewPart* (*)();

    // Empty when the browser engine can show pages on the display, else why not.
    virtual std::string OpenDisplay() = 0;
    virtual WebView& Create(GameObject& host) = 0;

protected:
    ~WebViewPart() = default;
};

} // namespace engine
