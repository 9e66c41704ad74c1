#include "app/LauncherOptions.h"

#include "Main/update/UpdateSettings.h"
#include "app/ExitCodes.h"
#include "app/SettingsFile.h"
#include "engine/display/PlatformWindow.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string_view>

namespace {

// The settings file is applied before the flags are parsed, so that every flag given overrides it.
std::optional<std::string> ConfigArgument(int argc, char** argv) {
    // When --config is repeated, this scan keeps the last path; an empty optional means that no
    // file was named.
    std::optional<std::string> path;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // What follows a bare "--" is positional by convention, so a later "--config" is not taken
        // as the flag.
        if (arg == "--") break;
        // Both spellings are recognised: "--config a.json" uses up two arguments, and
        // "--config=a.json" is cut after its 9-character prefix, giving "a.json". A "--config" at
        // the very end has no value and is skipped here, which leaves the complaint to CLI11.
        if (arg == "--config" && i + 1 < argc)
            path = argv[++i];
        else if (arg.rfind("--config=", 0) == 0)
            path = std::string(arg.substr(9));
    }
    return path;
}

} // namespace

std::optional<int> LauncherOptions::Parse(int argc, char** argv) {
    if (auto path = ConfigArgument(argc, argv)) {
        try {
            SettingsFile::Load(*path, *this);
        } catch (const std::exception& e) {
            std::cerr << "mirto-launcher: " << e.what() << "\n";
            return ExitCodes::BAD_COMMAND_LINE;
        }
    }

    CLI::App app{"mirto-launcher: keeps the app's content current, then starts the signed game logic"};
    app.footer(ExitCodes::HELP_TEXT);
    app.add_option("--config", configFile,
                   "settings file (JSON) whose keys are these flags' names, plus page-url, device-info-url, "
                   "analytics-url and content-query; flags given override it");
    app.add_flag("--print-config", printConfig, "print the settings in force as a settings file and exit");
    app.add_option("--server", server,
                   "content server base address, e.g. https://content.example.com (required: there is no built-in "
                   "one; or \"server\" in the settings file, or the first of --servers)");
    app.add_option("--servers", servers,
                   "base addresses serving the same content, in order (mirrors; comma-separated or repeated): the "
                   "first is the content server, the others are asked when it fails")
        ->delimiter(',')
        ->expected(1, static_cast<int>(UpdateSettings::MAX_MIRRORS));
    app.add_option("--data-root", dataRoot,
                   "persistent data folder; the data folder is DIR/mirto/ and the package download DIR/temp.zip");
    app.add_option("--app-dir", appDir,
                   "application folder holding the packaged content: DIR/StreamingAssets/ (other, osx-editor), "
                   "DIR/Raw/ (ios), the app archive's assets/ (android: DIR is the archive)");
    app.add_option("--platform", platform, "platform whose path rules apply")
        ->check(CLI::IsMember({"android", "ios", "webgl", "osx-editor", "other"}));
    app.add_option("--public-key", publicKey,
                   "public key of the game-logic module's signer (64 hex digits, from mirto-pack keygen)");
    app.add_flag("--allow-unsigned-code", allowUnsignedCode, "run code without a valid signature (development only)");
    app.add_flag("--dev-reload", devReload,
                 "development: start again whenever the content server's version record changes (mirto-serve "
                 "--watch); a script error waits for the next change. Needs --allow-unsigned-code or --dev-key");
    app.add_option("--dev-key", devKey,
                   "development: public key (64 hex digits) of the key mirto-serve --watch signs with, trusted for "
                   "this run in place of --public-key; only with --dev-reload");
    app.add_flag("--require-signed-content", requireSignedContent,
                 "use content only as listed by the server's manifest signed with --content-key");
    app.add_option("--content-key", contentKey, "public key of the content manifest's signer (64 hex digits)");
    app.add_option("--log-file", logFile, "write log lines to FILE (on a terminal: DATA-ROOT/mirto-launcher.log)");
    app.add_option("--log-max-bytes", logMaxBytes, "rotate the log file at this size")
        ->check(CLI::Range(uint64_t{1024}, UINT64_MAX));
    app.add_option("--log-files", logFiles, "log files kept, the current one included")->check(CLI::Range(1, 100));
    app.add_flag("--verbose", verbose, "also print log lines on the terminal while the loading view is drawn");
    app.add_option("--frame-rate", frameRate,
                   "frames per second: -1 the platform's (60 on desktops, 30 on phones), 0 unpaced")
        ->check(CLI::Range(-1, 1000));
    app.add_option("--stall-seconds", stallSeconds,
                   "abort a transfer that receives less than 1 byte per second for this long (0: never)")
        ->check(CLI::Range(0L, 86400L));
    app.add_option("--parallel-downloads", parallelDownloads,
                   "files a sync downloads at once, each with its own transfer (1: one after another)")
        ->check(CLI::Range(UpdateSettings::MIN_PARALLEL_DOWNLOADS, UpdateSettings::MAX_PARALLEL_DOWNLOADS));
    app.add_option("--connect-timeout", connectTimeout, "seconds to wait for a connection")->check(CLI::PositiveNumber);
    app.add_option("--ca-file", caFile,
                   "PEM file of certificate authorities to trust for https, in addition to the system's");
    app.add_option("--pinned-public-key", pinnedPublicKey,
                   "accept the https content server only with this public key: sha256// and the base64 SHA-256 "
                   "digest of its public key (several joined by ;)");
    std::string windowSize;
    app.add_flag("--headless", headless,
                 "no window, and the headless web view (the page is fetched, no script runs), even when a display "
                 "is present");
    app.add_option("--window", windowSize, "size of the window in screen points, WxH (default 540x960)")
        ->check([](const std::string& v) {
            int w = 0, h = 0;
            return engine::PlatformWindow::ParseSize(v, w, h) ? std::string()
                                                              : std::string("expected WxH, 1 to 16384 each");
        });
    app.add_option("--screenshot", screenshot,
                   "write the frame as a PNG when the run ends (after the start with --exit-after-start); off-screen "
                   "when there is no window; beside it FILE.ui.txt, the scene with every widget's rectangle");
    std::optional<double> exitAfter;
    app.add_option("--exit-after-start", exitAfter,
                   "exit once the start's outcome is known: 0 when the game logic's Start returned, another code "
                   "(see below) when it did not or SECONDS passed first")
        ->check(CLI::PositiveNumber);
    app.add_flag("--no-patches{false}", patches,
                 "fetch changed files whole even where the server publishes patches and compressed forms");
    app.add_flag("--repair", repair,
                 "compare every file of the local lists with its digest, fetch what differs, then start");
    app.add_option("--lua-instruction-budget", luaInstructionBudget,
                   "instructions one call into the interpreted game logic (a hook, a routine's step) may run "
                   "before it is ended with an error")
        ->check(CLI::Range(MIN_LUA_INSTRUCTION_BUDGET, MAX_LUA_INSTRUCTION_BUDGET));
    app.add_option("--lua-memory-bytes", luaMemoryBytes,
                   "bytes the interpreted game logic's interpreter may hold; an allocation past it ends that call "
                   "with an error")
        ->check(CLI::Range(MIN_LUA_MEMORY_BYTES, MAX_LUA_MEMORY_BYTES));
    app.add_option("--lua-host-memory-bytes", luaHostMemoryBytes,
                   "bytes the host may hold for the interpreted game logic (what its calls carry, the objects, "
                   "names and texts it makes); a call past it ends with an error")
        ->check(CLI::Range(MIN_LUA_MEMORY_BYTES, MAX_LUA_MEMORY_BYTES));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? 0 : ExitCodes::BAD_COMMAND_LINE;
    }
    // server is the one-entry form of servers; either flag replaces what the file said of both.
    if (app.count("--server") && app.count("--servers") && server != servers.front()) {
        std::cerr << "mirto-launcher: --server is the first of --servers; " << server << " is not " << servers.front()
                  << "\n";
        return ExitCodes::BAD_COMMAND_LINE;
    }
    if (app.count("--server") && !app.count("--servers")) servers.clear();
    if (!servers.empty()) server = servers.front();
    if (exitAfter) exitAfterStart = exitAfter;
    if (!windowSize.empty()) engine::PlatformWindow::ParseSize(windowSize, windowWidth, windowHeight);
    if (std::string why = DevReloadProblem(); !why.empty()) {
        std::cerr << "mirto-launcher: " << why << "\n";
        return ExitCodes::BAD_COMMAND_LINE;
    }
    return std::nullopt;
}

std::string LauncherOptions::DevReloadProblem() const {
    if (!devKey.empty() && !devReload) return "--dev-key is the development key of --dev-reload, and only goes with it";
    if (!devReload) return {};
    if (!allowUnsignedCode && devKey.empty())
        return "--dev-reload needs --dev-key (the public half of the key mirto-serve --watch signs with) or "
               "--allow-unsigned-code: a development run never trusts what the release key alone would";
    if (exitAfterStart)
        return "--dev-reload keeps the launcher running and starting again; it does not go with --exit-after-start";
    return {};
}
