/*
 * Starts child processes and collects their exit in two ways. ChildProcess spawns a program with
 * posix_spawn and polls for its end in Wait; once a status is stored in m_Status the pid counts as
 * gone, and Signal and the destructor leave it alone. RunChild forks by itself, which gives it a
 * place between fork and exec to set the folder and the cores, and then blocks in wait4 for the
 * child's own resource usage.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The exec family finds the end of the arguments by a null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added: descriptor 1 must be open before it is copied to 2. Both
    // then share one open file, so the two streams land in it in the order written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawn(&m_Pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (m_Pid > 0 && !m_Status) {
        ::kill(m_Pid, SIGKILL);
        int st = 0;
        ::waitpid(m_Pid, &st, 0);
    }
}

std::optional<int> ChildProcess::Wait(double timeoutSeconds) {
    if (m_Status) return m_Status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        int st = 0;
        pid_t r = ::waitpid(m_Pid, &st, WNOHANG);
        if (r == m_Pid) {
            // An exit code of 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
            m_Status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return m_Status;
        }
        // Checked after waitpid, so a timeout of 0 still polls once; Running depends on that.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::Signal(int sig) {
    // After the child is reaped the kernel may give its pid to another process, which must not get
    // the signal.
    if (m_Pid > 0 && !m_Status) ::kill(m_Pid, sig);
}

bool ChildProcess::Running() { return !Wait(0).has_value(); }

std::optional<int> ChildProcess::Run(const std::vector<std::string>& argv, double timeoutSeconds,
                                     const std::string& outputFile) {
    ChildProcess p(argv, outputFile);
    auto status = p.Wait(timeoutSeconds);
    if (!status) {
        p.Signal(SIGKILL);
        // Reaps the killed child. The local status stays empty, so the caller still learns of the
        // timeout.
        p.Wait(10);
    }
    return status;
}

bool ChildResult::Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

namespace {

int OpenForMeasuredChild(const std::string& path) {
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
    int outFd = OpenForMeasuredChild(options.stdoutPath);
    int errFd = OpenForMeasuredChild(options.stderrPath);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leaves with _exit, so the parent's exit handlers and copied stdio buffers are
        // not run or flushed twice.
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
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    ChildResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = usage.ru_maxrss;
    // User time 1.7 s and system time 0.6 s give 1 + 1,300,000 * 1e-6 = 2.3.
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.status = status;
    return r;
}

} // namespace testsupport
