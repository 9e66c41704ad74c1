// mirto-serve: a development content server for trying the launcher on one machine. It serves a
// content folder on 127.0.0.1 (GET, HEAD, byte ranges, keep-alive), logs one line per request, and
// answers the device-info and analytics posts with small canned JSON so that nothing outside is
// needed. Real deployments use any static web server or CDN; the launcher depends on none of this.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {
httplib::Server* g_Server = nullptr;

void OnSignal(int) {
    if (g_Server) g_Server->stop();
}
} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serve a content folder on 127.0.0.1 for the launcher"};
    std::string root;
    int port = 0;
    bool quiet = false;
    app.add_option("--root", root, "folder to serve (the server root)")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
    app.add_flag("--quiet", quiet, "do not log requests");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // 64 for a usage error, as the launcher and every other tool.
        return app.exit(e) == 0 ? 0 : 64;
    }

    httplib::Server server;
    g_Server = &server;
    if (!server.set_mount_point("/", std::filesystem::absolute(root).string()))
        return std::cerr << "mirto-serve: cannot serve " << root << "\n", 2;
    server.Post("/config/searchDeviceInfo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            R"({"code":0,"msg":"ok","data":{"code":"DEMO-CODE","deviceInfo":"demo-promotion"},"success":true})",
            "application/json");
    });
    server.Post("/adjust/inputText", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":0,"msg":"recorded"})", "application/json");
    });
    if (!quiet) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::string range = req.has_header("Range") ? " range=" + req.get_header_value("Range") : "";
            std::fprintf(stderr, "%s %s %d%s\n", req.method.c_str(), req.path.c_str(), res.status, range.c_str());
        });
    }
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return std::cerr << "mirto-serve: cannot listen on 127.0.0.1:" << port << "\n", 2;
    std::printf("http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server.listen_after_bind();
    return 0;
}
