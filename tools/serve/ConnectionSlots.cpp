/*
 * Keeps one slot per open descriptor, under one mutex. A connection calls Enter, alternates
 * between Serving and Waiting, and calls Leave before closing. Other threads only shut sockets
 * down, and the slot stays until its owner leaves.
 */
#include "tools/serve/ConnectionSlots.h"

#include <sys/socket.h>

void ConnectionSlots::End(int fd, Slot& slot) {
    // The owner's wait or transfer ends at once; it closes the socket itself after Leave.
    ::shutdown(fd, SHUT_RDWR);
    slot.ended = true;
}

void ConnectionSlots::Enter(int fd) {
    std::lock_guard lock(m_Mutex);
    Slot& slot = m_Slots[fd];
    slot = Slot{true, false, m_Next++};
    // A connection accepted just as the server stops would miss EndAll's loop, so it is ended
    // here.
    if (m_Closed) End(fd, slot);
}

void ConnectionSlots::Waiting(int fd) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Slots.find(fd);
    if (it == m_Slots.end()) return;
    it->second.waiting = true;
    // A counter instead of a clock: no two waits tie, and the smallest value is the oldest.
    it->second.since = m_Next++;
}

void ConnectionSlots::Serving(int fd) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Slots.find(fd);
    if (it != m_Slots.end()) it->second.waiting = false;
}

void ConnectionSlots::Leave(int fd) {
    std::lock_guard lock(m_Mutex);
    m_Slots.erase(fd);
}

bool ConnectionSlots::EndLongestWaiting() {
    std::lock_guard lock(m_Mutex);
    auto longest = m_Slots.end();
    for (auto it = m_Slots.begin(); it != m_Slots.end(); ++it) {
        const Slot& slot = it->second;
        // An ended slot may linger until its owner leaves; skipping it makes a repeated call free
        // another connection.
        if (slot.waiting && !slot.ended && (longest == m_Slots.end() || slot.since < longest->second.since))
            longest = it;
    }
    if (longest == m_Slots.end()) return false;
    End(longest->first, longest->second);
    return true;
}

void ConnectionSlots::EndAll() {
    std::lock_guard lock(m_Mutex);
    m_Closed = true;
    for (auto& [fd, slot] : m_Slots)
        if (!slot.ended) End(fd, slot);
}
