// The launcher's settings: every flag of the command line, each also a key of the settings file
// (--config FILE, JSON), plus the addresses and knobs that only the file holds. Flags override the
// file. Parse() fills the options or says why it cannot (CLI11's own help and error texts).
// Thread rule: main thread, before the engine starts. Lifetime: a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LauncherOptions {
    // The interpreter checks its budget every thousand instructions, and its own libraries take
    // a few hundred kilobytes: smaller limits would refuse every module.
    static constexpr uint64_t MIN_LUA_INSTRUCTION_BUDGET = 10'000;
    static constexpr uint64_t MAX_LUA_INSTRUCTION_BUDGET = 1'000'000'000'000;
    static constexpr uint64_t MIN_LUA_MEMORY_BYTES = 1ull << 20;
    static constexpr uint64_t MAX_LUA_MEMORY_BYTES = 16ull << 30;

    std::string server; // content server base address (scheme, host, port): the first of servers
    // Base addresses serving the same content, in order (mirrors); the first is server. Empty or
    // one entry: the content server alone.
    std::vector<std::string> servers;
    std::string dataRoot; // persistent data folder
    std::string appDir;   // application folder (android: the app archive)
    std::string platform = "other";
    std::string publicKey; // 64 hex digits
    bool allowUnsignedCode = false;
    bool requireSignedContent = false;
    std::string contentKey; // 64 hex digits: signer of the content manifest
    std::string logFile;
    uint64_t logMaxBytes = 10ull << 20; // the log file is rotated at this size
    int logFiles = 3;                   // log files kept, the current one included
    bool verbose = false;
    int frameRate = -1;     // -1: the platform's (60 desktop, 30 phones); 0: unpaced
    long stallSeconds = 30; // abort a transfer receiving under 1 byte/s for this long
    double connectTimeout = 30.0;
    std::string caFile;          // PEM certificate authorities trusted besides the system's
    std::string pinnedPublicKey; // "sha256//<base64>" (several joined by ";"): the content server's keys
    std::optional<double> exitAfterStart;
    bool repair = false; // compare every listed file with its digest before the start
    // Addresses that otherwise follow the content server's base address.
    std::string pageUrl;                // the in-app page
    std::string deviceInfoUrl;          // the device-info service
    std::string analyticsUrl;           // the analytics endpoint
    std::string contentQuery = "stamp"; // what follows "?v=" in content requests: "stamp" or "digest"
    int parallelDownloads = 1;          // files a sync downloads at once, 1 to 64
    bool patches = true;                // changed files as patches where the server publishes them
    bool headless = false;              // no window and the headless web view even when a display is present
    int windowWidth = 540;              // --window WxH, in screen points
    int windowHeight = 960;
    std::string screenshot; // PNG of the frame when the run ends
    // Limits of the interpreted game logic: instructions one hook call may run, bytes the
    // interpreter may hold.
    uint64_t luaInstructionBudget = 200'000'000;
    uint64_t luaMemoryBytes = 64ull << 20;
    // Bytes the host may hold for the interpreted game logic: what its calls carry and the objects,
    // names and texts it makes.
    uint64_t luaHostMemoryBytes = 64ull << 20;

    // Live reload while developing: start again whenever the content server's version record
    // changes (mirto-serve --watch), trusting the development key given here or unsigned code.
    // Command line only, never a settings-file key: a development run is asked for each time.
    bool devReload = false;
    std::string devKey; // 64 hex digits: the public half of the key mirto-serve --watch signs with

    std::string configFile; // where the file settings came from, if anywhere
    bool printConfig = false;

    // Returns an exit status to end with (help shown, bad flags or settings file), or nullopt to run.
    std::optional<int> Parse(int argc, char** argv);
    // Why the live-reload flags cannot go together as given; empty when they can.
    std::string DevReloadProblem() const;
};
