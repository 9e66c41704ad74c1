/*
 * Sleeps in poll(2) on the set's descriptors plus an eventfd that Wake writes to. Only
 * timeoutSeconds bounds the sleep; the set's own limit is not read here.
 */
#include "engine/runtime/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {
// A wait without a limit still returns now and then, which costs nothing measurable.
constexpr int LONGEST_WAIT_MS = 60 * 60 * 1000;
} // namespace

PollWait::PollWait() {
    m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd < 0)
        throw std::runtime_error(std::string("Cannot create the idle wait's wake-up event: ") + std::strerror(errno));
}

PollWait::~PollWait() {
    if (m_WakeFd >= 0) ::close(m_WakeFd);
}

void PollWait::Wait(double timeoutSeconds, WaitSet& set) {
    int ms = LONGEST_WAIT_MS;
    // Rounding up keeps a short timeout from becoming a 0 ms poll: 0.0004 s waits 1 ms. The
    // minimum is taken as a double, so a huge timeout cannot overflow the int.
    if (timeoutSeconds >= 0) ms = static_cast<int>(std::min<double>(LONGEST_WAIT_MS, std::ceil(timeoutSeconds * 1000)));
    auto& descriptors = set.Descriptors();
    std::vector<pollfd> fds;
    fds.reserve(descriptors.size() + 1);
    fds.push_back(pollfd{m_WakeFd, POLLIN, 0});
    for (const auto& d : descriptors) fds.push_back(pollfd{d.fd, d.events, 0});
    int ready = ::poll(fds.data(), fds.size(), ms);
    // The wake event holds slot 0, so descriptor i is found at i + 1. A timeout clears revents.
    for (size_t i = 0; i < descriptors.size(); ++i) descriptors[i].revents = ready > 0 ? fds[i + 1].revents : 0;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        // One read resets the counter, however many wakes it holds; otherwise the next poll would
        // return at once.
        [[maybe_unused]] ssize_t n = ::read(m_WakeFd, &count, sizeof count);
    }
}

void PollWait::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
}

} // namespace engine
