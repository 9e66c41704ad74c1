// The server's open connections and which of them are waiting for a request. When every worker
// is taken and another client waits, the connection that has been waiting longest is ended to
// make room, so clients that connect and go silent can never hold up the others; when the
// server stops, all of them are ended at once.
// Thread rule: any thread (one mutex). Lifetime: the server's; a connection leaves before its
// socket is closed, so ending one never reaches a descriptor that was reused.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

class ConnectionSlots {
public:
    // A new connection: waiting for its first request.
    void Enter(int fd);
    void Waiting(int fd);
    void Serving(int fd);
    void Leave(int fd);
    // Ends the connection that has waited longest for a request: false when none waits.
    bool EndLongestWaiting();
    // Ends every connection, and every one that enters later.
    void EndAll();

private:
    struct Slot {
        bool waiting = true;
        bool ended = false;
        uint64_t since = 0; // order in which the connections began to wait
    };
    static void End(int fd, Slot& slot);

    std::mutex m_Mutex;
    std::unordered_map<int, Slot> m_Slots;
    uint64_t m_Next = 0;
    bool m_Closed = false;
};
