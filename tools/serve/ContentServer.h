// The development content server: serves a folder on 127.0.0.1 with GET and HEAD (byte ranges,
// keep-alive) and answers the device-info and analytics posts with canned JSON. The one file that
// includes cpp-httplib: the library parses requests and writes answers; connections, request
// paths, files and ranges are this server's own (see the classes beside it), so a silent client,
// a link out of the folder or a path with a NUL cannot get past it.
// Thread rule: Run() blocks its thread until Stop(), which any thread or a signal handler may call.
// Lifetime: owns the listening socket, the workers and the served folder's descriptor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class ContentServer {
public:
    struct Options {
        std::string root;
        int port = 0; // 0: any free port
        bool quiet = false;
        // Connections served at once; past it, the one that has waited longest for a request ends.
        size_t maxConnections = 256;
    };

    // Throws when the folder cannot be served or the port cannot be bound.
    explicit ContentServer(const Options& options);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int Port() const;
    void Run();
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_Impl;
};
