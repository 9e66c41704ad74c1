// A private nginx serving a folder on 127.0.0.1 for benchmarks: its config, pid file, logs and
// temp folders all live in a work folder that the caller owns, on a free port picked at start.
// Thread rule: construct and destroy on one thread. Lifetime: the server runs from a successful
// constructor (it throws when nginx does not answer in time) until the destructor stops it.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace benchsupport {

class NginxServer {
public:
    // serverDirectives go inside the server block (locations, limits).
    NginxServer(const std::filesystem::path& workDir, const std::filesystem::path& docroot,
                const std::string& serverDirectives = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return m_Port; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

private:
    void Stop();

    int m_Port;
    pid_t m_Pid = -1;
};

} // namespace benchsupport
