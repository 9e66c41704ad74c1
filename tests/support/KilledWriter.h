// Drives the crash-safety tests: a forked child calls write(n) for n = base, base + 1, ... and
// acknowledges each finished write over a pipe; the parent reads the wanted number of
// acknowledgements, waits a random part of one more write so the kill lands inside it, and kills
// the child with SIGKILL. Thread rule: the calling test thread. Lifetime: the child is reaped.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

struct KilledWriter {
    int acks = 0;   // writes that had returned before the kill
    int status = 0; // the child's wait status
};

// setUp runs once in the child before the first write (open a store, ...). A throw from either
// ends the child early, which the caller sees as fewer acknowledgements than wanted.
inline KilledWriter KillWriterMidWrite(std::mt19937& rng, int acksWanted, long base,
                                       const std::function<void(long n)>& write,
                                       const std::function<void()>& setUp = {}) {
    KilledWriter result;
    int fds[2];
    if (::pipe(fds) != 0) return result;
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::close(fds[0]);
        try {
            if (setUp) setUp();
            for (long n = base; n < base + 100000; ++n) {
                write(n);
                char ack = 1;
                if (::write(fds[1], &ack, 1) != 1) ::_exit(3);
            }
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char ack;
    const auto start = std::chrono::steady_clock::now();
    while (result.acks < acksWanted && ::read(fds[0], &ack, 1) == 1) ++result.acks;
    const auto perWrite = (std::chrono::steady_clock::now() - start) / std::max(result.acks, 1);
    std::this_thread::sleep_for(perWrite * std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
    ::close(fds[0]);
    return result;
}

} // namespace testsupport
