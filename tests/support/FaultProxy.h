// An HTTP/1.1 proxy on 127.0.0.1 and a free port in front of one loopback upstream, with fault
// switches for the content-server failures the launcher must survive: cut a body after N bytes,
// stall a body, strip "Range"/"If-Range", answer a status itself, add latency, go down and up.
// It counts requests per path and method and the upstream body bytes it forwards.
// Thread rule: one accept thread plus one thread per client connection (each paired with its own
// upstream connection, both kept alive together); every public method is thread-safe.
// Lifetime: listening from construction; the destructor releases stalls, closes every socket and
// joins every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A request as the proxy received it from the client (before any switch changed it).
struct ProxyRequest {
    std::string method;
    std::string target; // query included
    std::string path;   // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    bool forwarded = false; // false when the proxy answered it itself
};

class FaultProxy {
public:
    static constexpr size_t MAX_CONNECTIONS = 256;

    // upstream: "http://127.x.y.z:PORT" with an optional "/"; anything else (another host, a name,
    // another scheme, a base path) raises std::invalid_argument.
    explicit FaultProxy(const std::string& upstream);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int Port() const { return m_Port; }
    std::string BaseUrl() const; // "http://127.0.0.1:PORT"
    std::string Url(std::string_view path) const { return BaseUrl() + std::string(path); }

    // --- switches; each takes effect for responses that start afterwards ---
    // Closes both connections after bytes body bytes of an answer to a path starting with
    // pathPrefix (empty: any), for the first times cuts (negative: always). Only a cut that
    // really happens (the body is longer than bytes) uses up one of the times.
    void CutAfter(uint64_t bytes, std::string pathPrefix = {}, int times = -1);
    void ClearCuts();
    // Runs hook(path) on the connection's thread each time a cut happens, after the last bytes
    // before the cut went out and before the connection closes: whatever the hook changes upstream
    // is in place before the client can notice the cut and try again. Empty: no hook.
    void OnCut(std::function<void(const std::string& path)> hook);
    // Forwards the headers and afterBytes body bytes of answers under pathPrefix, then holds the
    // rest until ReleaseStalls(), which also removes every stall rule.
    void Stall(uint64_t afterBytes = 0, std::string pathPrefix = {});
    void ReleaseStalls();
    // Removes "Range" and "If-Range" from forwarded requests, so upstream sends whole files.
    void DropRange(bool drop);
    // Answers status with body (as text/plain) to paths under pathPrefix without asking upstream.
    void SetStatus(std::string pathPrefix, int status, std::string body = {});
    void ClearStatus(const std::string& pathPrefix);
    // Waits this long before forwarding (or answering) each request.
    void SetLatency(double seconds);
    // Down: the port refuses connections and every open connection is closed. Up: the same port
    // accepts again. Both return once the change is in place; ComeUp throws when the port is lost.
    void GoDown();
    void ComeUp();
    bool IsDown() const;
    // Turns every switch off and releases stalls; counters stay.
    void ClearFaults();

    // --- counters ---
    int ConnectionCount() const { return m_ConnectionsAccepted.load(); }
    int RequestCount(std::string_view path, std::string_view method = "GET") const;
    // Upstream body bytes forwarded to clients (chunk framing not counted), each piece counted as
    // it is handed to the client, so a client that has its body never reads less.
    uint64_t BodyBytes(std::string_view path) const;
    uint64_t BodyBytes() const { return m_TotalBodyBytes.load(); }
    std::vector<ProxyRequest> Requests() const;
    void ResetCounters();

private:
    struct CutRule {
        uint64_t bytes;
        int times;
    };
    struct Connection {
        int client = -1;
        int upstream = -1;
        std::thread thread;
        bool done = false;
    };
    class Session;

    void AcceptLoop();
    bool OpenListener(); // under m_Mutex
    void Wake();
    void ReapDone(bool all);
    // Closes fd after taking it out of the set that the destructor and GoDown shut down.
    void CloseFd(int& fd);
    int ConnectUpstream(); // -1 when upstream refuses

    // Looked up once per response.
    std::optional<uint64_t> CutPoint(const std::string& path) const;
    bool TakeCut(const std::string& path);
    void RunCutHook(const std::string& path);
    std::optional<std::pair<uint64_t, uint64_t>> StallPoint(const std::string& path) const;
    // False when the proxy is stopping or going down.
    bool WaitStall(uint64_t generation, uint64_t epoch);
    bool WaitLatency(uint64_t epoch);
    std::optional<std::pair<int, std::string>> StatusFor(const std::string& path) const;
    bool DroppingRange() const;
    void CountRequest(ProxyRequest request);
    void CountBody(const std::string& path, int64_t n); // n < 0 takes back bytes that were not sent
    bool Alive(uint64_t epoch) const;                   // not stopping and not gone down since epoch

    uint32_t m_UpstreamAddr = 0; // network order
    int m_UpstreamPort = 0;
    int m_Port = 0;
    int m_ListenFd = -1;
    int m_WakeFd = -1;
    std::thread m_AcceptThread;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Stopping = false;
    bool m_WantDown = false;
    bool m_Listening = false;
    bool m_ListenFailed = false;
    uint64_t m_DownEpoch = 0; // raised by every GoDown: sessions of an older epoch end
    std::list<Connection> m_Connections;
    std::set<int> m_OpenFds;

    std::map<std::string, CutRule> m_Cuts;
    std::function<void(const std::string&)> m_CutHook;
    std::map<std::string, uint64_t> m_Stalls;
    uint64_t m_StallGeneration = 0;
    std::map<std::string, std::pair<int, std::string>> m_Statuses;
    bool m_DropRange = false;
    double m_Latency = 0.0;

    std::vector<ProxyRequest> m_Requests;
    std::map<std::string, uint64_t> m_PathBodyBytes;
    std::atomic<int> m_ConnectionsAccepted{0};
    std::atomic<uint64_t> m_TotalBodyBytes{0};
};

} // namespace testsupport
