// A program started by a test: arguments, output captured to a file, a bounded wait, and signals.
// Thread rule: one owner thread. Lifetime: the destructor kills and reaps a process still running,
// so a test never leaves one behind.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts argv[0] with stdout and stderr appended to outputFile (or /dev/null when empty).
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_Pid; }
    // The exit status, or 128 + signal number when it was killed; nullopt when still running
    // after the timeout.
    std::optional<int> Wait(double timeoutSeconds);
    void Signal(int sig);
    bool Running();

    // Runs to the end (bounded); returns the status, or nullopt when it had to be killed.
    static std::optional<int> Run(const std::vector<std::string>& argv, double timeoutSeconds,
                                  const std::string& outputFile = {});

private:
    pid_t m_Pid = -1;
    std::optional<int> m_Status;
};

// Options and result of a measured run (benchmarks): the child alone is measured, wall time from
// fork to exit and its own peak resident memory (from wait4), so that the system's side and a peer
// tool's side of a benchmark are measured the same way.
struct ChildOptions {
    std::string workDir;    // empty: the parent's
    std::string stdoutPath; // empty: inherited
    std::string stderrPath; // empty: inherited
    std::vector<int> cpus;  // empty: all; otherwise the child may only run on these cores
};

struct ChildResult {
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child
    long maxRssKiB = 0;
    int status = -1; // as from waitpid
    bool Succeeded() const;
};

// args[0] is looked up in PATH. Throws std::runtime_error when the child cannot be started.
ChildResult RunChild(const std::vector<std::string>& args, const ChildOptions& options = {});

} // namespace testsupport
