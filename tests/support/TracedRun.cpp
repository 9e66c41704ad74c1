/*
 * Forks a child that asks to be traced and sends both its output streams to one file, then polls
 * it with wait4 until it exits or a signal ends it. Between polls the loop applies the settle time
 * and the time limit, both counted from just before the fork. At each trace stop it either reads
 * the peak memory or hands the pending signal on, and the last wait supplies the status and CPU
 * time of the result.
 */
#include "TracedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// The field includes its colon, so atol starts just after it, skips the padding and stops at the
// unit: "VmRSS:  5120 kB" gives 5120. A missing field or an unreadable file gives 0.
long StatusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace

bool TracedResult::Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TracedResult RunTraced(const std::vector<std::string>& args, const std::string& outputFile, double timeoutSeconds,
                       double settleSeconds) {
    if (args.empty()) throw std::runtime_error("RunTraced without a program");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, and the array is built before the fork so the
    // child need not allocate.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot write " + outputFile);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    int status = 0;
    rusage usage{};
    // A traced child stops with SIGTRAP once its exec succeeds. If the exec fails it exits with
    // 127 instead, so the first wait sees no stop and the start counts as failed.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) throw std::runtime_error("cannot start " + args[0]);
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    TracedResult r;
    // Without a settle time the request counts as already made, so no SIGTERM is sent.
    bool asked = settleSeconds <= 0;
    for (;;) {
        const pid_t waited = ::wait4(pid, &status, WNOHANG, &usage);
        if (waited == 0) {
            if (!asked && Since(start) >= settleSeconds) {
                r.residentKiB = StatusKiB(pid, "VmRSS:");
                ::kill(pid, SIGTERM);
                asked = true;
            } else if (Since(start) > timeoutSeconds) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                throw std::runtime_error(args[0] + " did not end within the time limit; output in " + outputFile);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (waited < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("waitpid failed");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        // The SIGTERM sent above also shows up here as a stop first; the program receives it
        // through the PTRACE_CONT below.
        int signal = WSTOPSIG(status);
        if (signal == SIGTRAP) {
            // The event number sits above the usual 16 status bits. At this stop the process still
            // has its memory map, so its peak can be read.
            if ((status >> 16) == PTRACE_EVENT_EXIT) r.peakKiB = StatusKiB(pid, "VmHWM:");
            signal = 0; // a stop of the tracing itself, not a signal to pass on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    r.seconds = Since(start);
    r.cpuSeconds = CpuSeconds(usage);
    r.status = status;
    return r;
}

} // namespace testsupport
