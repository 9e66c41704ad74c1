// One client connection's socket, read through a buffer. Before a request is parsed its whole
// head must have arrived within a deadline, so a client that sends part of a request and goes
// silent is dropped when the deadline passes (or sooner, ended by ConnectionSlots) instead of
// being read byte by byte for ever; later reads and writes wait at most their time-outs.
// Thread rule: the connection's worker (shutdown from another thread only wakes it). Lifetime:
// the connection's; does not close the socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

class ConnectionSocket {
public:
    enum class Head { Complete, Closed, TimedOut, TooLarge };

    ConnectionSocket(int fd, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : m_Fd(fd), m_ReadTimeout(readTimeout), m_WriteTimeout(writeTimeout) {}

    // Reads until the buffer holds a request head (up to its empty line), at most limit bytes
    // and until the deadline passes.
    Head WaitForHead(std::chrono::milliseconds deadline, size_t limit);
    // Buffered bytes first, then what arrives within the read time-out: the count, 0 at the end,
    // -1 on an error or time-out.
    ssize_t Read(char* buffer, size_t size);
    // What could be sent within the write time-out: the count, -1 on an error or time-out.
    ssize_t Write(const char* data, size_t size);
    bool Readable() const;
    bool Writable() const;
    int Fd() const { return m_Fd; }
    // The peer's or the local address and port, as text.
    void Address(bool peer, std::string& ip, int& port) const;

private:
    bool HeadBuffered(size_t& scanned) const;
    bool WaitFor(short events, std::chrono::milliseconds timeout) const;

    int m_Fd;
    std::chrono::milliseconds m_ReadTimeout, m_WriteTimeout;
    std::string m_Buffer;
    size_t m_Offset = 0; // first byte of m_Buffer not read yet
};
