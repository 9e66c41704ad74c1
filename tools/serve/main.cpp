// mirto-serve: a development content server for trying the launcher on one machine. It serves a
// content folder on 127.0.0.1 (GET, HEAD, byte ranges, keep-alive), logs one line per request, and
// answers the device-info and analytics posts with small canned JSON so that nothing outside is
// needed. Real deployments use any static web server or CDN; the launcher depends on none of this.
#include "tools/serve/ContentServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // 64 for a usage error, as the launcher and every other tool.
        return app.exit(e) == 0 ? 0 : 64;
    }

    try {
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
