// Picks the web view of this run: the browser engine's when a display is present and the run is
// not headless (its part loaded only then), the headless one otherwise (no display, --headless,
// a part that cannot be loaded or a display that will not open, which is logged). The choice goes into WebView's
// factory for every web view created later. Thread rule: main thread, before the first scene is built. Lifetime:
// stateless.
#pragma once

#include <string>

namespace engine {

enum class WebViewKind { Headless, WebKit };

class PlatformWebView {
public:
    // True when DISPLAY or WAYLAND_DISPLAY names a display.
    static bool DisplayPresent();
    // Installs the chosen factory and returns what it chose.
    static WebViewKind Install(bool headless);
};

} // namespace engine
