// A real Apache Traffic Server on 127.0.0.1 and a free port, as the caching edge in front of one
// loopback origin, set up as docs/DEPLOYMENT.md tells a studio (EdgeRecords() and EdgeRemapRule()
// are those lines): the origin's Cache-Control obeyed, the query part of the cache key, a
// "Range: bytes=N-" request answered from the whole cached object (the edge asks the origin for
// the whole file), and concurrent misses of one object collapsed into one origin request. It runs
// as the current user: its configuration, cache, logs and lock live in a private scratch folder,
// named to it by a run-root file, and it is told not to change user.
// Thread rule: construct and destroy on one thread; readers are const. Lifetime: serving from
// construction; the destructor stops it (SIGTERM, then SIGKILL) and removes the scratch folder.
#pragma once

#include "ScratchDir.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Traffic Server is not installed: a test skips with the message (scripts/setup installs it).
class TrafficServerMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line of the edge's access log.
struct EdgeEntry {
    double time = 0; // seconds since 1970, with milliseconds
    std::string method;
    std::string path; // without the query
    std::string query;
    std::string cacheResult; // TCP_HIT, TCP_MEM_HIT, TCP_MISS, TCP_REFRESH_HIT, ...
    int status = 0;          // to the client
    int originStatus = 0;    // from the origin; 0 when the origin was not asked
    bool Hit() const;        // answered from the cache without asking the origin
};

struct TrafficServerOptions {
    // Concurrent misses of one object wait for the first one's origin fetch (read while writer).
    bool collapse = true;
    uint64_t cacheBytes = 256ull << 20;
    // Cache RAM, threads: small, since many helpers may share the machine.
    int threads = 2;
};

class TrafficServer {
public:
    static constexpr const char* BINARY = "/usr/bin/traffic_server";

    // origin: "http://127.x.y.z:PORT". Throws TrafficServerMissing when the binary is absent and
    // std::runtime_error (quoting its diagnostics) when it does not start.
    explicit TrafficServer(const std::string& origin, TrafficServerOptions options = {});
    ~TrafficServer();
    TrafficServer(const TrafficServer&) = delete;
    TrafficServer& operator=(const TrafficServer&) = delete;

    int Port() const { return m_Port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }
    const std::filesystem::path& Dir() const { return m_Dir; }

    // The edge's settings as docs/DEPLOYMENT.md gives them (records.config lines), and its remap
    // rule with the plugin configuration that asks the origin for whole files.
    static std::vector<std::string> EdgeRecords(bool collapse = true);
    static std::vector<std::string> OriginWholeRules();

    // The edge buffers its log for up to a second; this waits (bounded) for count lines.
    bool WaitForLogLines(size_t count, double seconds = 10.0) const;
    std::vector<EdgeEntry> AccessLog() const;

private:
    bool Start(int port);
    void Stop();
    void WriteConfig(int port) const;
    std::string Diagnostics() const;

    ScratchDir m_Scratch{"ats-test"};
    std::filesystem::path m_Dir = m_Scratch.Path();
    std::string m_Origin;
    TrafficServerOptions m_Options;
    int m_Port = 0;
    pid_t m_Pid = -1;
};

} // namespace testsupport
