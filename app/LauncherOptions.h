// The launcher's command line: every flag overrides a compiled-in setting. Parse() fills the
// options or says why it cannot (CLI11's own help and error texts).
// Thread rule: main thread, before the engine starts. Lifetime: a value.
#pragma once

#include <optional>
#include <string>

struct LauncherOptions {
    std::string server;          // content server base address (scheme, host, port)
    std::string dataRoot;        // persistent data folder
    std::string appDir;          // application folder (android: the app archive)
    std::string platform = "other";
    std::string publicKey;       // 64 hex digits
    bool allowUnsignedCode = false;
    std::string logFile;
    bool verbose = false;
    int frameRate = -1;
    long stallSeconds = 30;       // abort a transfer receiving under 1 byte/s for this long
    double connectTimeout = 30.0;
    std::optional<double> exitAfterStart;
    bool repair = false;          // compare every listed file with its digest before the start
    bool headless = false;       // no window and the headless web view even when a display is present
    int windowWidth = 540;       // --window WxH, in screen points
    int windowHeight = 960;
    std::string screenshot;      // PNG of the frame when the run ends

    // Returns an exit status to end with (help shown, or bad flags), or nullopt to run.
    std::optional<int> Parse(int argc, char** argv);
};
