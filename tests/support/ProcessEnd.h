// Ending a server process a test helper started itself: SIGTERM, then SIGKILL if it has not gone
// within the grace, and the child reaped either way. The wait is on the process's own descriptor
// (pidfd), woken when it exits, not a sleep between checks.
// Thread rule: the thread that started the process. Lifetime: none.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testsupport {

inline void EndProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(pid, SIGTERM);
    bool gone = false;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        gone = ::poll(&p, 1, static_cast<int>(grace.count())) > 0;
        ::close(fd);
    }
    if (!gone) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace testsupport
