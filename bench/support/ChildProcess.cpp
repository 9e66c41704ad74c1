/*
 * Starts a program with fork and execvp and gathers its time, memory and exit status through
 * wait4. RunChild prepares arguments, output files and the core set in the parent, so that the
 * child has only system calls left to make. Set-up errors in the parent throw, while errors in the
 * child show up as its exit status, which ChildResult::Succeeded reads.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace benchsupport {

bool ChildResult::Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

namespace {

// Returns -1 for an empty path, meaning the child keeps the inherited stream. Close-on-exec drops
// this descriptor at exec, while the copy made by dup2 stays open.
int OpenForChild(const std::string& path) {
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path + " for a child's output");
    return fd;
}

} // namespace

ChildResult RunChild(const std::vector<std::string>& args, const ChildOptions& options) {
    if (args.empty()) throw std::runtime_error("RunChild without a program");
    // Everything the child needs is prepared before fork: after it, only system calls.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int c : options.cpus) CPU_SET(c, &cpus);
    int outFd = OpenForChild(options.stdoutPath);
    int errFd = OpenForChild(options.stderrPath);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Codes 125, 126 and 127 tell apart a failed core setting, folder change and program
        // start.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
        if (errFd >= 0) dup2(errFd, STDERR_FILENO);
        if (!options.cpus.empty() && sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(125);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    int status = 0;
    rusage usage{};
    pid_t waited;
    // A signal handler can interrupt the wait while the child still runs, so EINTR means wait
    // again.
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    ChildResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = usage.ru_maxrss;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.status = status;
    return r;
}

} // namespace benchsupport
