/*
 * Reads a socket through m_Buffer, where m_Offset marks how much has been consumed. WaitForHead
 * fills the buffer until an empty line shows up, and Read then hands those bytes out before it
 * touches the socket again. Bytes beyond the current request stay buffered for the next
 * WaitForHead. Each wait goes through poll, so a silent peer costs at most the given time.
 */
#include "tools/serve/ConnectionSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr size_t CHUNK = 16 * 1024;

} // namespace

bool ConnectionSocket::WaitFor(short events, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    // A fixed end time, so a wait interrupted by signals resumes with what is left instead of
    // starting over.
    const auto end = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{m_Fd, events, 0};
        // A negative time-out would make poll wait without limit, hence the floor of 0.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        // Hang-ups and errors count as ready too; the recv or send that follows reports them.
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Each byte is looked at once, however the head arrives in pieces.
bool ConnectionSocket::HeadBuffered(size_t& scanned) const {
    for (; scanned < m_Buffer.size(); ++scanned) {
        if (m_Buffer[scanned] != '\n' || scanned == 0) continue;
        if (m_Buffer[scanned - 1] == '\n') return true;
        // An empty line is "\n\n" or "\n\r\n", so "\r\n\r\n" matches at its last byte. Looking
        // back works across separate receives because the buffer only grows during the wait.
        if (scanned >= 2 && m_Buffer[scanned - 1] == '\r' && m_Buffer[scanned - 2] == '\n') return true;
    }
    return false;
}

ConnectionSocket::Head ConnectionSocket::WaitForHead(std::chrono::milliseconds deadline, size_t limit) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    // Drops only what was consumed. The rest may already hold a full head, and then the loop ends
    // without a receive.
    m_Buffer.erase(0, m_Offset);
    m_Offset = 0;
    size_t scanned = 0;
    while (!HeadBuffered(scanned)) {
        // Tested after the scan, so a head that ends exactly at the limit is still accepted.
        if (m_Buffer.size() >= limit) return Head::TooLarge;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !WaitFor(POLLIN, left)) return Head::TimedOut;
        char chunk[CHUNK];
        const ssize_t n = ::recv(m_Fd, chunk, std::min(CHUNK, limit - m_Buffer.size()), 0);
        if (n == 0) return Head::Closed;
        if (n < 0) {
            // EAGAIN can follow a poll that reported data; the loop then waits again under the
            // same deadline.
            if (errno == EINTR || errno == EAGAIN) continue;
            return Head::Closed;
        }
        m_Buffer.append(chunk, static_cast<size_t>(n));
    }
    return Head::Complete;
}

ssize_t ConnectionSocket::Read(char* buffer, size_t size) {
    if (m_Offset < m_Buffer.size()) {
        const size_t n = std::min(size, m_Buffer.size() - m_Offset);
        std::memcpy(buffer, m_Buffer.data() + m_Offset, n);
        m_Offset += n;
        return static_cast<ssize_t>(n);
    }
    m_Buffer.clear();
    m_Offset = 0;
    if (!WaitFor(POLLIN, m_ReadTimeout)) return -1;
    // Read ahead into the buffer: the library reads a request head one byte at a time.
    char chunk[CHUNK];
    ssize_t n;
    do {
        n = ::recv(m_Fd, chunk, CHUNK, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    m_Buffer.assign(chunk, static_cast<size_t>(n));
    // Recurses once at most, since the buffer now holds at least one byte.
    return Read(buffer, size);
}

ssize_t ConnectionSocket::Write(const char* data, size_t size) {
    if (!WaitFor(POLLOUT, m_WriteTimeout)) return -1;
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // process. The count may be less than size, so the caller sends the rest.
        n = ::send(m_Fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool ConnectionSocket::Readable() const { return m_Offset < m_Buffer.size() || WaitFor(POLLIN, m_ReadTimeout); }

bool ConnectionSocket::Writable() const { return WaitFor(POLLOUT, m_WriteTimeout); }

void ConnectionSocket::Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    // On failure ip and port keep the caller's values.
    if ((peer ? ::getpeername(m_Fd, raw, &length) : ::getsockname(m_Fd, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    // Stays empty for a family other than IPv4 or IPv6, with port left as it was.
    ip = text;
}
