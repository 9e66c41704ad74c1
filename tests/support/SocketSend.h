// Writing a whole buffer to a blocking socket for the tests' servers and relays: a peer that went
// away answers false instead of a SIGPIPE.
// Thread rule: pure function, any thread. Lifetime: none.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <string_view>

namespace testsupport {

inline bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace testsupport
