#include "app/LauncherOptions.h"

#include "engine/window/PlatformWindow.h"

#include <CLI/CLI.hpp>

std::optional<int> LauncherOptions::Parse(int argc, char** argv) {
    CLI::App app{"mirto-launcher: keeps the app's content current, then starts the signed game logic"};
    app.add_option("--server", server, "content server base address, e.g. http://127.0.0.1:8642");
    app.add_option("--data-root", dataRoot,
                   "persistent data folder; the data folder is DIR/mirto/ and the package download DIR/temp.zip");
    app.add_option("--app-dir", appDir,
                   "application folder holding the packaged content in DIR/StreamingAssets/ "
                   "(with --platform android: the app archive holding assets/)");
    app.add_option("--platform", platform, "platform whose path rules apply")
        ->check(CLI::IsMember({"android", "ios", "webgl", "osx-editor", "other"}));
    app.add_option("--public-key", publicKey, "public key of the game-logic module's signer (64 hex digits)");
    app.add_flag("--allow-unsigned-code", allowUnsignedCode, "run code without a valid signature (development only)");
    app.add_option("--log-file", logFile, "write log lines to FILE");
    app.add_flag("--verbose", verbose, "also print log lines on the terminal while the loading view is drawn");
    app.add_option("--frame-rate", frameRate, "frames per second when the platform default applies (-1: unlimited)");
    app.add_option("--stall-seconds", stallSeconds,
                   "abort a transfer that receives less than 1 byte per second for this long (0: never)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--connect-timeout", connectTimeout, "seconds to wait for a connection")->check(CLI::PositiveNumber);
    std::string windowSize;
    app.add_flag("--headless", headless,
                 "no window, and the headless web view (the page is fetched, no script runs), even when a display "
                 "is present");
    app.add_option("--window", windowSize, "size of the window in screen points, WxH (default 540x960)")
        ->check([](const std::string& v) {
            int w = 0, h = 0;
            return engine::PlatformWindow::ParseSize(v, w, h) ? std::string() : std::string("expected WxH, 1 to 16384 each");
        });
    app.add_option("--screenshot", screenshot,
                   "write the frame as a PNG when the run ends (after the start with --exit-after-start); off-screen "
                   "when there is no window");
    std::optional<double> exitAfter;
    app.add_option("--exit-after-start", exitAfter,
                   "exit 0 once the game logic's Start returned; non-zero if the start failed, the flow halted "
                   "or SECONDS passed first")
        ->check(CLI::PositiveNumber);
    app.add_flag("--repair", repair,
                 "compare every file of the local lists with its digest, fetch what differs, then start");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    exitAfterStart = exitAfter;
    if (!windowSize.empty()) engine::PlatformWindow::ParseSize(windowSize, windowWidth, windowHeight);
    return std::nullopt;
}
