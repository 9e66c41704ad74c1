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

} // namespace testsupport
