// What the frame loop's idle wait sleeps on besides its owner's own events: descriptors that
// services contribute before each wait (poll(2) event bits), and the longest sleep any of them
// allows. After the wait each descriptor's revents says what happened on it.
// Thread rule: main thread, filled and read within one idle wait. Lifetime: reused by the Engine.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

struct WaitDescriptor {
    int fd = -1;
    short events = 0;  // POLLIN, POLLOUT, POLLPRI
    short revents = 0; // filled in by the wait
};

class WaitSet {
public:
    void Clear() {
        m_Descriptors.clear();
        m_LimitSeconds = -1.0;
    }
    // Returns the index of the added descriptor, for reading its revents after the wait.
    size_t Add(int fd, short events) {
        m_Descriptors.push_back(WaitDescriptor{fd, events, 0});
        return m_Descriptors.size() - 1;
    }
    // The wait ends after at most seconds (a service's own timer); negative adds no limit.
    void LimitSeconds(double seconds) {
        if (seconds >= 0 && (m_LimitSeconds < 0 || seconds < m_LimitSeconds)) m_LimitSeconds = seconds;
    }
    // timeoutSeconds (negative: none) shortened to the limit the services set.
    double Limit(double timeoutSeconds) const {
        if (m_LimitSeconds < 0) return timeoutSeconds;
        return timeoutSeconds < 0 || m_LimitSeconds < timeoutSeconds ? m_LimitSeconds : timeoutSeconds;
    }
    bool Empty() const { return m_Descriptors.empty(); }
    std::vector<WaitDescriptor>& Descriptors() { return m_Descriptors; }
    const std::vector<WaitDescriptor>& Descriptors() const { return m_Descriptors; }

private:
    std::vector<WaitDescriptor> m_Descriptors;
    double m_LimitSeconds = -1.0;
};

} // namespace engine
