// A program started by a test on a pseudo-terminal, as a user starts it in a terminal: stdout and
// stderr are the terminal, whose output the test reads as a screen text (escape sequences removed).
// Every wait is bounded; the output kept is capped.
// Thread rule: one owner thread. Lifetime: the destructor kills and reaps a process still running.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PtyProcess {
public:
    static constexpr size_t MAX_OUTPUT = 4u << 20;

    // stderrPath: standard error goes to this file instead of the terminal (empty: the terminal).
    explicit PtyProcess(const std::vector<std::string>& argv, const std::string& stderrPath = {});
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Reads output until the screen text contains text or timeoutSeconds passed.
    bool WaitFor(std::string_view text, double timeoutSeconds);
    // Reads output until done(screen text) holds or timeoutSeconds passed.
    bool WaitUntil(const std::function<bool(const std::string& screen)>& done, double timeoutSeconds);
    // The output so far without escape sequences; each "\r" starts the line again, as on a screen.
    std::string Screen() const;
    const std::string& Raw() const { return m_Output; }
    void Signal(int sig);
    // The exit status (128 + signal when killed), reading output meanwhile; nullopt on timeout.
    std::optional<int> Wait(double timeoutSeconds);

private:
    // Reads what is available within timeoutMs; false once the terminal is closed.
    bool ReadSome(int timeoutMs);
    bool Reap(bool block);

    pid_t m_Pid = -1;
    int m_Master = -1;
    std::string m_Output;
    std::optional<int> m_Status;
};

} // namespace testsupport
