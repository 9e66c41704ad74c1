// A TCP relay on 127.0.0.1 and a free port in front of a loopback upstream port. It carries any
// bytes unchanged, TLS included, so it can stand between a client and an https server where the
// fault proxy, which reads HTTP, cannot. What the client sends is held for a fixed latency first,
// as a delay line: every piece goes out that long after it came in, in order, so a burst of
// requests costs one latency, not one each. The upstream can be switched for new connections (a
// captive portal that lets the device through, a server that gets its certificate fixed).
// Thread rule: one accept thread plus one thread per connection; public methods are thread-safe.
// Lifetime: listening from construction; the destructor closes every socket and joins every thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class TcpRelay {
public:
    static constexpr size_t MAX_CONNECTIONS = 256;
    // Bytes held in one connection's delay line before the relay stops reading that client.
    static constexpr size_t MAX_HELD_BYTES = 16u << 20;

    // Throws std::runtime_error when no port can be opened.
    explicit TcpRelay(int upstreamPort, double latencySeconds = 0.0);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int Port() const { return m_Port; }
    // "scheme://127.0.0.1:PORT"
    std::string BaseUrl(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(m_Port); }
    // Connections accepted from now on go to this port.
    void SetUpstream(int port) { m_UpstreamPort = port; }
    int ConnectionCount() const { return m_Accepted.load(); }

private:
    struct Connection {
        int client = -1;
        int upstream = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Relay(Connection& c);
    void ReapDone(bool all);

    int m_Port = 0;
    int m_ListenFd = -1;
    int m_StopFd = -1; // an eventfd: readable once the relay stops
    double m_Latency;
    std::atomic<int> m_UpstreamPort;
    std::atomic<int> m_Accepted{0};
    std::thread m_AcceptThread;
    std::mutex m_Mutex;
    std::list<Connection> m_Connections;
};

} // namespace testsupport
