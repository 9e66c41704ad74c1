// A real nginx on 127.0.0.1 and a free port, serving one folder as a static content server
// (sendfile, keep-alive, byte ranges, ETag), over plain HTTP or over TLS with HTTP/2, run as a child
// process with its configuration, pid, logs and temp folders in a private temporary folder. Its
// access log tells what reached it, and over which connection.
// Thread rule: construct and destroy on one thread (the child is tied to it); readers are const.
// Lifetime: serving from construction; the destructor stops nginx (SIGTERM, then SIGKILL) and
// removes the temporary folder (a root handed in by the caller is left alone).
#pragma once

#include "ScratchDir.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One line of the access log, as nginx saw the request.
struct AccessEntry {
    std::string method;
    std::string uri;  // $request_uri: the target as sent, query included
    std::string path; // uri without the query
    int status = 0;
    uint64_t bodyBytes = 0;  // $body_bytes_sent: fewer than the file when the client went away
    std::string range;       // "Range" as received; empty when absent
    std::string ifRange;     // "If-Range" as received; empty when absent
    uint64_t connection = 0; // nginx's serial number of the connection that carried it
    std::string protocol;    // "HTTP/1.1", "HTTP/2.0"
};

// The server's certificate (its chain, PEM) and key: nginx then speaks TLS with HTTP/2 offered.
struct NginxTls {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class NginxServer {
public:
    static constexpr const char* BINARY = "/usr/sbin/nginx";

    // root: the folder to serve; empty creates "www" inside the temporary folder.
    // serverDirectives: extra lines placed inside the server block (locations and the like).
    // accessLog false: no access log (benchmarks), AccessLog() then reads nothing.
    // tls: serve https (HTTP/2 and HTTP/1.1) with this certificate instead of plain http.
    // Throws std::runtime_error when nginx does not start (the message quotes its error log).
    explicit NginxServer(std::filesystem::path root = {}, std::string serverDirectives = {}, bool accessLog = true,
                         std::optional<NginxTls> tls = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return m_Port; }
    std::string BaseUrl() const; // "http://127.0.0.1:PORT", "https://..." over TLS
    std::string Url(std::string_view path) const { return BaseUrl() + std::string(path); }
    const std::filesystem::path& Root() const { return m_Root; }
    const std::filesystem::path& Dir() const { return m_Dir; }

    // nginx writes a line once a request has finished, a moment after the client saw its end.
    std::vector<AccessEntry> AccessLog() const;
    // Waits (bounded) until the log holds at least count lines; false after the limit.
    bool WaitForAccessLines(size_t count, double seconds = 5.0) const;
    int RequestCount(std::string_view path, std::string_view method = "GET") const;
    uint64_t BodyBytes(std::string_view path) const;

private:
    // One start on port; false when nginx exited early (port taken), throws on other faults.
    bool Start(int port);
    void Stop();

    ScratchDir m_Scratch{"nginx-test"};
    std::filesystem::path m_Dir = m_Scratch.Path();
    std::filesystem::path m_Root;
    std::string m_ServerDirectives;
    bool m_AccessLog = true;
    std::optional<NginxTls> m_Tls;
    int m_Port = 0;
    pid_t m_Pid = -1;
};

} // namespace testsupport
