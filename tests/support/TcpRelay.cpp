/*
 * Relays TCP connections from a free loopback port to an upstream port, delaying what the client
 * sends. The accept thread gives each connection its own thread, which runs Relay and owns both
 * sockets until it marks the connection done. Finished connections are joined at the next accept,
 * or by the destructor. The stop event is written once and never read, so it stays readable and
 * wakes every polling thread.
 */
#include "TcpRelay.h"

#include "SocketSend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t READ_CHUNK = 64 * 1024;

// Without this, small writes could wait in the kernel to be merged, adding delay beyond the
// configured latency.
void NoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// Bytes from the client waiting for their time to go upstream.
struct Held {
    // The earliest moment these bytes may be sent: their arrival time plus the latency.
    Clock::time_point due;
    std::string bytes;
};

} // namespace

TcpRelay::TcpRelay(int upstreamPort, double latencySeconds) : m_Latency(latencySeconds), m_UpstreamPort(upstreamPort) {
    m_StopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back into the same
    // struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_StopFd < 0 || m_ListenFd < 0 || ::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_ListenFd, 128) != 0 || ::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // The text is taken first because close may change errno. The destructor does not run when
        // a constructor throws, so both descriptors are closed here.
        const std::string why = std::strerror(errno);
        if (m_ListenFd >= 0) ::close(m_ListenFd);
        if (m_StopFd >= 0) ::close(m_StopFd);
        throw std::runtime_error("TcpRelay: cannot listen on 127.0.0.1: " + why);
    }
    m_Port = ntohs(a.sin_port);
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: once the accept thread is joined, the list no longer changes and needs no
// lock. The stop descriptor must stay open until the connection threads, which poll it, are
// joined.
TcpRelay::~TcpRelay() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_StopFd, &one, sizeof one);
    m_AcceptThread.join();
    ReapDone(true);
    ::close(m_ListenFd);
    ::close(m_StopFd);
}

void TcpRelay::AcceptLoop() {
    while (true) {
        pollfd fds[2] = {{m_StopFd, POLLIN, 0}, {m_ListenFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
        if (!(fds[1].revents & POLLIN)) continue;
        int client = ::accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(m_Mutex);
        // Reaping before the limit check frees the places of finished connections. A client over
        // the limit is closed and not counted in m_Accepted.
        ReapDone(false);
        if (m_Connections.size() >= MAX_CONNECTIONS) {
            ::close(client);
            continue;
        }
        ++m_Accepted;
        NoDelay(client);
        // A std::list keeps its elements in place, so the reference the thread captures stays
        // valid while others are added or erased.
        Connection& c = m_Connections.emplace_back();
        c.client = client;
        c.thread = std::thread([this, &c] {
            Relay(c);
            ::close(c.client);
            if (c.upstream >= 0) ::close(c.upstream);
            c.done = true;
        });
    }
}

// Under m_Mutex (or after the accept thread ended, for all): a done thread takes no lock.
void TcpRelay::ReapDone(bool all) {
    // With all set, join also waits for connections still running; those end when they see the
    // stop event.
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        if (!all && !it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_Connections.erase(it);
    }
}

void TcpRelay::Relay(Connection& c) {
    c.upstream = ConnectLoopback(m_UpstreamPort.load());
    if (c.upstream < 0) return; // the client sees the connection close, as with a server that is down
    const auto latency = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_Latency));
    std::deque<Held> held;
    size_t heldBytes = 0;
    bool clientOpen = true;   // the client may still send
    bool upstreamOpen = true; // the upstream may still send
    std::string buffer(READ_CHUNK, '\0');
    while (clientOpen || upstreamOpen || !held.empty()) {
        const auto now = Clock::now();
        // A server that ended the connection takes no more: what is still held is dropped.
        if (!upstreamOpen) {
            held.clear();
            heldBytes = 0;
        }
        while (!held.empty() && held.front().due <= now) {
            if (!SendAll(c.upstream, held.front().bytes)) return;
            heldBytes -= held.front().bytes.size();
            held.pop_front();
        }
        // The client's end of sending is passed on only after the last held piece has gone out, so
        // the upstream gets the whole request first.
        if (!clientOpen && held.empty()) {
            if (!upstreamOpen) return;
            ::shutdown(c.upstream, SHUT_WR);
        }
        int timeout = -1;
        if (!held.empty())
            timeout =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now()).count());
        if (timeout < -1) timeout = 0;
        // At the limit the client is no longer polled, since poll ignores a descriptor of -1, and
        // TCP slows the sender down. One read can exceed the limit by less than READ_CHUNK.
        const bool readClient = clientOpen && heldBytes < MAX_HELD_BYTES;
        pollfd fds[3] = {{m_StopFd, POLLIN, 0},
                         {readClient ? c.client : -1, POLLIN, 0},
                         {upstreamOpen ? c.upstream : -1, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(c.client, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno != EINTR) return;
            if (n == 0) clientOpen = false;
            // Bytes that arrive after the upstream ended are read and dropped, so the client's own
            // end is still noticed.
            if (n > 0 && upstreamOpen) {
                // The latency is the same for every piece, so the front is due first. With 0.1 s,
                // pieces arriving at 0 and 10 ms leave at 100 and 110 ms.
                held.push_back({Clock::now() + latency, buffer.substr(0, static_cast<size_t>(n))});
                heldBytes += static_cast<size_t>(n);
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(c.upstream, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno != EINTR) return;
            if (n == 0) {
                upstreamOpen = false;
                ::shutdown(c.client, SHUT_WR);
            }
            // Replies are not delayed, so a request and its answer cost one latency together.
            if (n > 0 && !SendAll(c.client, std::string_view(buffer.data(), static_cast<size_t>(n)))) return;
        }
    }
}

} // namespace testsupport
