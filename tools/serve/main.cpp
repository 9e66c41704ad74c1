// mirto-serve: a development content server for trying the launcher on one machine. It serves a
// content folder on 127.0.0.1 (GET, HEAD, byte ranges, keep-alive), logs one line per request, and
// answers the device-info and analytics posts with small canned JSON so that nothing outside is
// needed. Real deployments use any static web server or CDN; the launcher depends on none of this.
#include "tools/pack/PackFiles.h"
#include "tools/serve/ContentServer.h"
#include "tools/serve/SourceWatch.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

namespace {
ContentServer* g_Server = nullptr;

void OnSignal(int) {
    if (g_Server) g_Server->Stop();
}
} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serve a content folder on 127.0.0.1 for the launcher"};
    ContentServer::Options options;
    app.add_option("--root", options.root, "folder to serve (the server root)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--port", options.port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
    app.add_option("--max-connections", options.maxConnections,
                   "clients served at once; past it, the one that has waited longest for a request is closed")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--quiet", options.quiet, "do not log requests");
    // Live reload while developing: the interpreted module follows its sources.
    std::string watch, devKey, live, module = "HotFix.dll.bytes";
    app.add_option("--watch", watch,
                   "folder of the interpreted module's Lua sources: repack, sign and republish the module in --live "
                   "whenever a file there changes")
        ->check(CLI::ExistingDirectory);
    app.add_option("--dev-key", devKey,
                   "secret key file (mirto-pack keygen) that --watch signs with: a development key")
        ->check(CLI::ExistingFile);
    app.add_option("--live", live,
                   "content folder --watch republishes into (default: Download/Phone/Android_NoAdjust/StreamingAssets "
                   "under --root)");
    app.add_option("--module", module, "name of the module in that folder's main list");
    try {
        app.parse(argc, argv);
        if (!watch.empty() && devKey.empty()) throw CLI::ValidationError("--watch", "needs --dev-key to sign with");
        if (watch.empty() && (!devKey.empty() || !live.empty()))
            throw CLI::ValidationError("--dev-key, --live", "only go with --watch");
    } catch (const CLI::ParseError& e) {
        // 64 for a usage error, as the launcher and every other tool.
        return app.exit(e) == 0 ? 0 : 64;
    }

    try {
        std::unique_ptr<SourceWatch> watcher;
        if (!watch.empty()) {
            const std::string folder =
                live.empty() ? options.root + "/Download/Phone/Android_NoAdjust/StreamingAssets" : live;
            watcher =
                std::make_unique<SourceWatch>(SourceWatch::Options{watch, folder, PackFiles::ReadKey(devKey), module});
        }
        ContentServer server(options);
        g_Server = &server;
        std::printf("http://127.0.0.1:%d\n", server.Port());
        std::fflush(stdout);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        server.Run();
        g_Server = nullptr;
    } catch (const std::exception& e) {
        std::cerr << "mirto-serve: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
